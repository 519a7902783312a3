// The Info tab's account of the proxy cores: for each, the file the program runs and its version,
// or that it was not found and where it was looked for, and any core passed over, with why;
// and getting, updating or swapping back a core in the data folder, with the download's progress.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../invoke';
import { checkUpdates, dailyCheckDue, getCore, systemCoreNote, usePrevious } from './coreFetch';
import type { CoreUpdate, FetchProgress } from './coreFetch';
import { FetchProgressBar } from './FetchProgressBar';
import { logError } from '../logError';

export interface CoreInfo {
  name: string;
  path: string | null;
  version: string | null;
  looked_in: string[];
  skipped: { path: string; reason: string }[];
}

export function CoresInfo() {
  const [cores, setCores] = useState<CoreInfo[] | null>(null);
  const [updates, setUpdates] = useState<Record<string, CoreUpdate>>({});
  const [checking, setChecking] = useState(false);
  const reload = () => invoke<CoreInfo[]>('get_cores').then(setCores, logError);
  useEffect(() => {
    reload();
    if (dailyCheckDue()) check();
  }, []);
  const check = async () => {
    setChecking(true);
    try {
      const found = await checkUpdates();
      setUpdates(Object.fromEntries(found.map((core) => [core.name, core])));
    } catch (error) {
      logError(error);
    }
    setChecking(false);
  };
  const changed = () => {
    reload();
    if (Object.keys(updates).length) check();
  };
  return (
    <section class="settings-section cores">
      <h2>Proxy cores</h2>
      {cores === null
        ? <div>Looking for the proxy cores…</div>
        : cores.map((core) => (
            <div key={core.name}>
              <CoreRow core={core} />
              <CoreActions core={core} update={updates[core.name]} onChanged={changed} />
            </div>
          ))}
      <button type="button" class="core-check" disabled={checking} onClick={check}>
        {checking ? 'Checking…' : 'Check for new versions'}
      </button>
    </section>
  );
}

function CoreRow({ core }: { core: CoreInfo }) {
  if (core.path === null)
    return (
      <div class="core" data-core={core.name}>
        <b>{core.name}</b>: <span class="core-missing">not found</span>
        <div class="core-places">Looked in: {core.looked_in.join(', ')}</div>
        <SkippedCores core={core} />
      </div>
    );
  return (
    <div class="core" data-core={core.name}>
      <b>{core.name}</b>: <span class="core-path">{core.path}</span>
      <div class="core-version">{core.version ?? 'version unknown'}</div>
      <SkippedCores core={core} />
    </div>
  );
}

function CoreActions({ core, update, onChanged }: { core: CoreInfo; update?: CoreUpdate; onChanged: () => void }) {
  const [progress, setProgress] = useState<FetchProgress | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const fetch = async () => {
    setMessage(null);
    setProgress({ name: core.name, stage: 'lookup' });
    const said = await getCore(core.name, setProgress);
    setProgress(null);
    setMessage(said);
    onChanged();
  };
  const back = async () => {
    setMessage(await usePrevious(core.name));
    onChanged();
  };
  const note = update && systemCoreNote(update);
  return (
    <div class="core-actions" data-core-actions={core.name}>
      {progress ? (
        <FetchProgressBar progress={progress} />
      ) : (
        <>
          {core.path === null && <button type="button" class="core-get" onClick={fetch}>Get {core.name}</button>}
          {core.path !== null && update?.replaceable && update.newer && (
            <button type="button" class="core-update" onClick={fetch}>Update to {update.latest}</button>
          )}
          {update?.replaceable && update.has_previous && (
            <button type="button" class="core-previous" onClick={back}>Use the previous version</button>
          )}
        </>
      )}
      {update && update.replaceable && !update.newer && update.latest && core.path !== null && (
        <div class="core-latest">The latest release, {update.latest}, is installed.</div>
      )}
      {update?.error && <div class="core-error">Could not look up the latest release ({update.error}).</div>}
      {note && <div class="core-system">{note}</div>}
      {message && <div class="core-message">{message}</div>}
    </div>
  );
}

// A core another user could have planted or changed is not run; the user is told which and why.
function SkippedCores({ core }: { core: CoreInfo }) {
  return (
    <>
      {core.skipped.map((skipped) => (
        <div class="core-skipped" key={skipped.path}>
          Skipped {skipped.path}: {skipped.reason}
        </div>
      ))}
    </>
  );
}
