// The Info tab's account of the proxy cores: for each, the file the program runs and its version,
// or that it was not found and where it was looked for; and any core passed over, with why.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../invoke';

export interface CoreInfo {
  name: string;
  path: string | null;
  version: string | null;
  looked_in: string[];
  skipped: { path: string; reason: string }[];
}

export function CoresInfo() {
  const [cores, setCores] = useState<CoreInfo[] | null>(null);
  useEffect(() => {
    invoke<CoreInfo[]>('get_cores').then(setCores, (error) => console.error('Error:', error));
  }, []);
  return (
    <section class="settings-section cores">
      <h2>Proxy cores</h2>
      {cores === null ? <div>Looking for the proxy cores…</div> : cores.map((core) => <CoreRow key={core.name} core={core} />)}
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
