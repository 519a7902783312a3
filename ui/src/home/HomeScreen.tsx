import { useEffect, useMemo, useState } from 'preact/hooks';
import { onBackEndEvent } from '../backEndEvents';
import { OutsideText } from '../components/OutsideText';
import { LightningIcon, LockIcon, LogOutIcon, PowerIcon, RefreshIcon, WalletIcon } from '../components/icons';
import type { ConnectionEvent } from '../connection';
import { invoke } from '../invoke';
import { takeRestoredPage, keepOnRelease } from '../restoredPage';
import { reloadAt } from '../router';
import { service } from '../service';
import { useTenClicks } from '../tenClicks';
import { ConnectionState } from './ConnectionState';
import { HomeDialogs } from './HomeDialogs';
import { progressText } from './delays';
import type { RealDelayEvent } from './realDelayRuns';
import type { RefreshNews } from './subscriptionRefresh';
import { BLOCKED, NO_ANSWER } from './connectionFlow';
import { HomeModel, type TrayOutcome } from './homeModel';
import type { HomeState, KeptHome } from './homeState';
import { ServerList } from './ServerList';
import { expiry, faceText, type Expiry } from './servers';

export { RESOLVED_DIRECT } from './ConnectionState';

const page = {
  alert: (text: string) => window.alert(text),
  restart: () => {
    localStorage.clear();
    reloadAt('/');
  },
};

function useHomeModel(): [HomeModel, HomeState] {
  const model = useMemo(() => new HomeModel(invoke, page, service.infoEntryDomain), []);
  const [state, setState] = useState(model.state);
  useEffect(() => {
    const unsubscribe = model.subscribe(setState);
    const stopListening = onBackEndEvent<ConnectionEvent>('connection', (event) => model.connectionChanged(event));
    const stopTray = onBackEndEvent<TrayOutcome>('tray', (outcome) => void model.trayActed(outcome));
    const stopServerNews = onBackEndEvent('servers', () => void model.serversChanged());
    const stopUpdateNews = onBackEndEvent('update', () => model.updateFound());
    const stopDelayNews = onBackEndEvent<RealDelayEvent>('real_delay', (event) => model.realDelayChanged(event));
    const stopRefreshNews = onBackEndEvent<RefreshNews>('subscription_refresh', (news) => model.subscriptionRefreshed(news));
    const stopKeeping = keepOnRelease(() => model.keep());
    void takeRestoredPage<KeptHome>((kept) => model.restore(kept)).then(() => model.show());
    const onKey = (event: KeyboardEvent) => model.pressKey(event.key);
    window.addEventListener('keydown', onKey);
    return () => {
      unsubscribe();
      stopListening();
      stopTray();
      stopServerNews();
      stopUpdateNews();
      stopDelayNews();
      stopRefreshNews();
      stopKeeping();
      window.removeEventListener('keydown', onKey);
    };
  }, [model]);
  return [model, state];
}

/** The server the list marks as connected: none while off or while mihomo chooses. */
function connectedServer(state: HomeState): string | null {
  return state.connected && !state.clashMode ? (state.chosen?.domain ?? null) : null;
}

/**
 * Off, or on and checking, verified (green) or without an answer from the far side, or held by
 * the kill switch while the connection is brought back.
 */
function powerClass(state: HomeState): string {
  if (!state.connected) return 'power';
  if (state.blocked) return 'power connected blocked';
  if (state.reachable === null) return 'power connected checking';
  return state.reachable ? 'power connected verified' : 'power connected unreachable';
}

/** "Switched to NAME: OLD stopped answering" until the user picks again. */
function SwitchedLine({ state }: { state: HomeState }) {
  if (!state.connected || !state.switched) return null;
  return (
    <p class="switched" role="status">
      <span>Switched to </span>
      <OutsideText text={state.switched.to} />
      <span>: </span>
      <OutsideText text={state.switched.from} />
      <span> stopped answering</span>
    </p>
  );
}

/** "Expires: DATE", or "Expired: DATE" in red once it has passed; nothing without a date. */
function ExpiryText({ expiry }: { expiry: Expiry | null }) {
  if (!expiry) return <span />;
  return (
    <span class={expiry.expired ? 'expired' : undefined}>
      {expiry.expired ? 'Expired: ' : 'Expires: '}
      <OutsideText text={expiry.text} />
    </span>
  );
}

export function HomeScreen() {
  const [model, state] = useHomeModel();
  const clickLogo = useTenClicks();
  const entries = model.entries;
  const blocked = state.connected && state.blocked;

  return (
    <main class="home">
      <div class="home-column">
        <div class="home-actions">
          <button type="button" class="icon-button" aria-label="Log out" onClick={() => model.askLogOut(true)}>
            <LogOutIcon size={28} />
          </button>
          <button type="button" class="icon-button" aria-label="Test speed" onClick={() => void model.testSpeed()}>
            <LightningIcon size={28} />
          </button>
          <button type="button" class="icon-button" aria-label="Refresh subscription" onClick={() => void model.refresh()}>
            <RefreshIcon size={28} />
          </button>
        </div>
        <h1 class="logo" onClick={clickLogo}>
          KVQ VPN
        </h1>
        {state.advanced && <p class="advanced">Advanced</p>}
        <button
          type="button"
          class={powerClass(state)}
          aria-label={state.connected ? 'Disconnect' : 'Connect'}
          aria-describedby={blocked ? 'power-blocked' : undefined}
          onClick={() => void model.pressPower()}
        >
          <PowerIcon size={64} />
          {/* The block told by a shape as well as by the colour and the line below. */}
          {blocked && <LockIcon size={26} class="power-lock" />}
        </button>
        {blocked && (
          <p class="blocked-line" id="power-blocked" role="status">
            {BLOCKED}
          </p>
        )}
        <ConnectionState state={state} />
        <SwitchedLine state={state} />
        {state.connected && !blocked && state.reachable === false && (
          <p class="reach-warning" role="status">
            {NO_ANSWER}
          </p>
        )}
        {state.refreshProblem && (
          <p class="refresh-problem" role="status">
            {state.refreshProblem}
          </p>
        )}
        <div class="expiry">
          <ExpiryText expiry={expiry(state.servers, service.infoEntryDomain, new Date())} />
          <a href={service.pages.prices} target="_blank" rel="noopener" aria-label="Price plans">
            <WalletIcon size={24} />
          </a>
        </div>
      </div>
      <ServerList
        entries={entries}
        automaticOffered={state.automaticOffered}
        open={state.listOpen}
        face={faceText(state.faceLabel, entries, state.testing)}
        connected={connectedServer(state)}
        progress={progressText(state.testing, state.realDelayProgress)}
        onToggle={() => model.toggleList()}
        onClose={() => model.closeList()}
        onPick={(pick) => void model.pick(pick)}
      />
      <img class="skyline" src="/shanghai.png" alt="" />
      <HomeDialogs model={model} state={state} />
    </main>
  );
}
