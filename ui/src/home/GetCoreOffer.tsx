// Where a connect failed because a proxy core is missing: "Get xray" fetches it into the data
// folder, with its progress and Cancel, and says how it went.
import { useState } from 'preact/hooks';
import { getCore } from '../settings/coreFetch';
import type { FetchProgress } from '../settings/coreFetch';
import { FetchProgressBar } from '../settings/FetchProgressBar';

/** The missing core a start failure names, if any. */
export function missingCore(problem: string): string | null {
  return /^The proxy core (xray|mihomo) is missing\./.exec(problem)?.[1] ?? null;
}

export function GetCoreOffer({ name }: { name: string }) {
  const [progress, setProgress] = useState<FetchProgress | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const fetch = async () => {
    setMessage(null);
    setProgress({ name, stage: 'lookup' });
    setMessage(await getCore(name, setProgress));
    setProgress(null);
  };
  if (progress) return <FetchProgressBar progress={progress} />;
  return (
    <>
      {message && <div class="core-message">{message}</div>}
      <button type="button" class="core-get" onClick={fetch}>Get {name}</button>
    </>
  );
}
