// The system-wide mode in the settings window: the switch, the UDP choice, systemd-resolved's
// lookups, the resolver and the kill switch on the Settings tab, and on the Info tab whether the mode can work on this machine.
import { useEffect, useState } from 'preact/hooks';
import { onBackEndEvent } from '../backEndEvents';
import { Switch } from '../components/Switch';
import { isUnderWay, type Connection } from '../connection';
import { invoke, type Invoke } from '../invoke';
import {
  APPLIES_NEXT,
  KILL_SWITCH_WHAT,
  NEEDS_MODE_ON,
  SAVED_NEXT,
  SAVED_RECONNECT,
  availabilityText,
  blockWhileDown,
  carryResolved,
  letUdpGoDirect,
  loadSystemWide,
  saveResolver,
  switchSystemWide,
  whatItDoes,
  whenItApplies,
  whereLookupsGo,
  type SystemWide,
} from './systemWide';

/** Sends one of the mode's on/off choices; answers the settings as the back end then reports them. */
type ChangeChoice = (invoke: Invoke, on: boolean) => Promise<SystemWide | null>;

/** The settings last read in this window: a tab opened again shows them at once, without a jump. */
let lastRead: SystemWide | null = null;

/**
 * The stored settings, read again whenever the window is shown: the helper may have been
 * installed meanwhile, or the mode changed from elsewhere. A back end without the mode has none.
 */
function useSystemWide(): [SystemWide | null, (mode: SystemWide | null) => void] {
  const [mode, setMode] = useState<SystemWide | null>(lastRead);
  const show = (next: SystemWide | null) => setMode((lastRead = next));
  useEffect(() => {
    const reload = () => void loadSystemWide(invoke).then(show);
    // Asked after the window's own first requests, which go out in a fixed order when it opens.
    void Promise.resolve().then(reload);
    const onShown = () => document.visibilityState === 'visible' && reload();
    document.addEventListener('visibilitychange', onShown);
    return () => document.removeEventListener('visibilitychange', onShown);
  }, []);
  return [mode, (next) => next && show(next)];
}

/** The line under the controls: when a change takes effect, said again after each save. */
function useApplyLine(): [string, () => Promise<void>] {
  const [line, setLine] = useState(APPLIES_NEXT);
  // A connection that ended since the save: the next one carries the change.
  useEffect(
    () => onBackEndEvent<Connection>('connection', (connection) => {
      if (!isUnderWay(connection)) setLine((shown) => (shown === SAVED_RECONNECT ? SAVED_NEXT : shown));
    }),
    [],
  );
  return [line, async () => setLine(await whenItApplies(invoke))];
}

export function SystemWideSection() {
  const [mode, setMode] = useSystemWide();
  const [applyLine, saved] = useApplyLine();
  if (!mode) return null;
  // A mode left on where it cannot work can still be turned off.
  const locked = !mode.available && !mode.on;
  // Its choices only mean something while it is on and can work; the line above them says why not.
  const choicesOpen = mode.on && mode.available;
  const whyClosed = choicesOpen ? undefined : mode.available ? 'system-wide-needs-on' : 'system-wide-reason';
  const apply = async (next: Promise<SystemWide | null>) => {
    setMode(await next);
    await saved();
  };
  // One of the mode's own on/off choices, open only while it is on and can work (called, not
  // mounted as a component of its own: a type made on each render would lose the focus).
  const choice = (label: string, on: boolean, change: ChangeChoice) => (
    <Switch label={label} on={on} disabled={!choicesOpen} describedBy={whyClosed} onFlip={(next) => void apply(change(invoke, next))} />
  );
  return (
    <section class="settings-section system-wide">
      <h2>System-wide mode</h2>
      <Switch
        label="Send all my programs through KVQ VPN"
        on={mode.on}
        disabled={locked}
        describedBy={locked ? whyClosed : undefined}
        onFlip={(on) => void apply(switchSystemWide(invoke, on))}
      />
      <p class="system-wide-what">{whatItDoes(mode.udp)}</p>
      {!mode.available && (
        <p class="system-wide-reason" id="system-wide-reason">
          {mode.unavailable_reason ?? availabilityText(mode)}
        </p>
      )}
      {mode.available && !mode.on && (
        <p class="system-wide-needs-on" id="system-wide-needs-on">
          {NEEDS_MODE_ON}
        </p>
      )}
      {choice('Let other UDP (calls, games) go direct', mode.udp === 'direct', letUdpGoDirect)}
      {choice("Also carry systemd-resolved's lookups, for every user", mode.resolved, carryResolved)}
      <p class="system-wide-lookups">{whereLookupsGo(mode.resolved)}</p>
      <ResolverField stored={mode.resolver} closedBy={whyClosed} onSaved={() => void apply(loadSystemWide(invoke))} />
      {choice('Block the internet while the VPN is down', mode.kill_switch, blockWhileDown)}
      <p class="kill-switch-what">{KILL_SWITCH_WHAT}</p>
      <p class="system-wide-apply" role="status">
        {applyLine}
      </p>
    </section>
  );
}

/** `closedBy`: the id of the line that says why the field cannot be changed now. */
function ResolverField({ stored, closedBy, onSaved }: { stored: string; closedBy?: string; onSaved(): void }) {
  const [typed, setTyped] = useState(stored);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => setTyped(stored), [stored]);
  const save = async (event: Event) => {
    event.preventDefault();
    const refused = await saveResolver(invoke, typed);
    setProblem(refused);
    if (!refused) onSaved();
  };
  return (
    <>
      <form class="settings-row resolver-row" onSubmit={(event) => void save(event)}>
        <label for="system-wide-resolver">DNS resolver</label>
        <input
          id="system-wide-resolver"
          type="text"
          value={typed}
          placeholder="1.1.1.1"
          spellcheck={false}
          disabled={closedBy !== undefined}
          aria-invalid={problem !== null}
          aria-describedby={problem ? 'system-wide-resolver-problem' : closedBy}
          onInput={(event) => setTyped(event.currentTarget.value)}
        />
        <button type="submit" disabled={closedBy !== undefined} aria-describedby={closedBy}>
          Save
        </button>
      </form>
      {problem && (
        <p class="field-problem" id="system-wide-resolver-problem" role="alert">
          {problem}
        </p>
      )}
    </>
  );
}

/** The Info tab's line: whether the mode can work here, and if not, why. */
export function SystemWideInfo() {
  const [mode] = useSystemWide();
  if (!mode) return null;
  return (
    <section class="settings-section system-wide-info">
      <h2>System-wide mode</h2>
      <p class="system-wide-availability">{availabilityText(mode)}</p>
      {!mode.available && mode.unavailable_reason && <p class="system-wide-reason">{mode.unavailable_reason}</p>}
    </section>
  );
}
