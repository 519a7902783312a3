import { useEffect, useState } from 'preact/hooks';
import { onBackEndEvent } from '../backEndEvents';
import { appDataDir, invoke } from '../invoke';
import { keepOnRelease, takeRestoredPage } from '../restoredPage';
import { service } from '../service';
import { AutorunSection, type Autorun } from './AutorunSection';
import { CoresInfo } from './CoresInfo';
import { LogViewer } from './LogViewer';
import { ManualServers } from './ManualServers';
import { FailoverSection } from './FailoverSection';
import { NotificationsSection } from './NotificationsSection';
import { logLines, logTail, type LogPage } from './logPages';
import { WindowMemorySection } from './WindowMemorySection';
import { addManualServers, deleteManualServer, loadManualServers, saveSubscription } from './settingsActions';
import { SystemWideInfo, SystemWideSection } from './SystemWideSection';
import { logError } from '../logError';
import { AddOutcomeList } from '../servers/AddOutcomeList';
import { PasteButton, pasteInto } from '../servers/PasteButton';
import type { AddOutcome } from '../servers/pastedLinks';

const TABS = ['Settings', 'Logs', 'Info'] as const;
type Tab = (typeof TABS)[number];
const SHARE_LINK_SAMPLE = 'trojan://XXXX@server.example.com:567?security=tls&type=tcp#Example';
const effects = { invoke, alert: (text: string) => window.alert(text) };
const fetchLogLines = logLines(invoke);

/** Fills `set` with the request's answer; a failed request leaves the initial value. */
function fill<T>(request: Promise<T>, set: (value: T) => void): void {
  request.then(set, logError);
}

export function SettingsScreen() {
  const [tab, setTab] = useState<Tab>('Settings');
  const [log, setLog] = useState<LogPage | null>(null);
  const [dataFolder, setDataFolder] = useState('/');
  const [subscription, setSubscription] = useState('');
  const [manualServers, setManualServers] = useState<string[]>([]);
  const [autorun, setAutorun] = useState<Autorun | null>(null);

  useEffect(() => {
    // All four go out at once, in this order.
    fill(logTail(fetchLogLines), setLog);
    fill(invoke<string>('get_sub'), setSubscription);
    fill(appDataDir(), setDataFolder);
    void loadManualServers(invoke).then(setManualServers);
    fill(invoke<Autorun>('get_autorun'), setAutorun);
    // A refresh the back end made by itself moves "Subscription updated".
    const stopServerNews = onBackEndEvent('servers', () => fill(invoke<Autorun>('get_autorun'), setAutorun));
    // A window let go while hidden comes back on the tab it showed.
    void takeRestoredPage<{ tab?: Tab }>((kept) => kept.tab && TABS.includes(kept.tab) && setTab(kept.tab));
    return stopServerNews;
  }, []);
  useEffect(() => keepOnRelease(() => ({ tab })), [tab]);

  return (
    <main class="settings">
      <div class="tabs" role="tablist" aria-label="Settings sections">
        {TABS.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            id={`tab-${name}`}
            aria-selected={tab === name}
            aria-controls="tab-body"
            class={tab === name ? 'tab active' : 'tab'}
            onClick={() => setTab(name)}
          >
            {name}
          </button>
        ))}
      </div>
      <div class="tab-body" id="tab-body" role="tabpanel" aria-labelledby={`tab-${tab}`}>
        {tab === 'Settings' && (
          <SettingsTab
            dataFolder={dataFolder}
            subscription={subscription}
            manualServers={manualServers}
            autorun={autorun}
            onAutorun={setAutorun}
            onSubscriptionSaved={() => fill(invoke<string>('get_sub'), setSubscription)}
            onManualServers={setManualServers}
            onDelete={(position) => void deleteManualServer(position, effects).then(setManualServers)}
          />
        )}
        {tab === 'Logs' && (
          <>
            <h1 class="visually-hidden">Logs</h1>
            <LogViewer tail={log} fetchLines={fetchLogLines} />
            <button type="button" class="log-refresh" aria-label="Refresh log" onClick={() => fill(logTail(fetchLogLines), setLog)}>
              ⟳
            </button>
          </>
        )}
        {tab === 'Info' && <InfoTab />}
      </div>
    </main>
  );
}

interface SettingsTabProps {
  dataFolder: string;
  subscription: string;
  manualServers: string[];
  autorun: Autorun | null;
  onAutorun(autorun: Autorun): void;
  onSubscriptionSaved(): void;
  onManualServers(servers: string[]): void;
  onDelete(position: number): void;
}

function SettingsTab({ dataFolder, subscription, manualServers, autorun, onAutorun, onSubscriptionSaved, onManualServers, onDelete }: SettingsTabProps) {
  return (
    <>
      <h1>Settings</h1>
      <section class="settings-section">
        <h2>App Folder: </h2>
        <b>{dataFolder}</b>
      </section>
      <SubscriptionSection subscription={subscription} onSaved={onSubscriptionSaved} />
      {autorun && <AutorunSection autorun={autorun} onChange={onAutorun} />}
      <SystemWideSection />
      {autorun && <WindowMemorySection />}
      {autorun && <FailoverSection />}
      {autorun && <NotificationsSection />}
      <AddServerSection onManualServers={onManualServers} />
      <ManualServers links={manualServers} onDelete={onDelete} />
    </>
  );
}

function SubscriptionSection({ subscription, onSaved }: { subscription: string; onSaved(): void }) {
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState('');
  return (
    <section class="settings-section">
      <h2>Subscription</h2>
      {subscription.startsWith('http') ? <i class="saved-subscription">{subscription}</i> : <p>Manual Subscription</p>}
      {editing ? (
        <form
          class="settings-row"
          onSubmit={(event) => {
            event.preventDefault();
            void saveSubscription(typed, service.accountPrefix, effects).then((saved) => saved && onSaved());
          }}
        >
          <input
            type="text"
            value={typed}
            placeholder={`${service.accountPrefix}xxxx-xxxx`}
            aria-label="Subscription address"
            spellcheck={false}
            onInput={(event) => setTyped(event.currentTarget.value)}
          />
          <button type="submit">Save</button>
        </form>
      ) : (
        <button type="button" onClick={() => setEditing(true)}>
          Edit
        </button>
      )}
    </section>
  );
}

function AddServerSection({ onManualServers }: { onManualServers(servers: string[]): void }) {
  const [link, setLink] = useState('');
  const [outcome, setOutcome] = useState<AddOutcome | null>(null);
  const add = async (event: Event) => {
    event.preventDefault();
    const added = await addManualServers(link, effects);
    onManualServers(added.servers);
    setOutcome(added.outcome.refused.length > 0 ? added.outcome : null);
    // What was added is not sent again: the field keeps the refused links for mending.
    setLink(added.outcome.left ?? '');
  };
  return (
    <section class="settings-section">
      <h2>Add a new server</h2>
      <form class="settings-row" onSubmit={(event) => void add(event)}>
        <input
          type="text"
          value={link}
          placeholder={SHARE_LINK_SAMPLE}
          aria-label="Share link"
          spellcheck={false}
          onInput={(event) => setLink(event.currentTarget.value)}
          onPaste={(event) => pasteInto(event, setLink)}
        />
        <PasteButton onText={setLink} />
        <button type="submit">Add</button>
      </form>
      {outcome && <AddOutcomeList outcome={outcome} />}
    </section>
  );
}

function InfoTab() {
  return (
    <section class="info">
      <h1 class="visually-hidden">Info</h1>
      <h2>Version v{service.programVersion}</h2>
      <p>
        Made by the KVQ VPN team.{' '}
        <a href={service.pages.setupHelp} target="_blank" rel="noopener">
          Help and contacts
        </a>
      </p>
      <CoresInfo />
      <SystemWideInfo />
    </section>
  );
}
