// The dialog of a connect whose proxy core is found nowhere: one sentence, "Get xray" as its main
// button, where it was looked for under "Details". The fetch's progress and its failure show in
// a line of their own above the buttons; once the core is installed, `onInstalled` goes on with
// the connect.
import { useEffect, useRef, useState } from 'preact/hooks';
import { Dialog, INITIAL_FOCUS } from '../components/Dialog';
import { cancelFetch, fetchCore, progressText, type FetchProgress } from '../settings/coreFetch';
import { missingCoreSentence, type MissingCore } from './missingCore';

interface MissingCoreDialogProps {
  core: MissingCore;
  onInstalled(): void;
  onClose(): void;
}

export function MissingCoreDialog({ core, onInstalled, onClose }: MissingCoreDialogProps) {
  const [progress, setProgress] = useState<FetchProgress | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const getButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const fetching = progress !== null;
  const opened = useRef(false);
  // The button that had the focus is gone: the focus follows to the one in its place. (On
  // opening, the dialog itself places the focus and notes where to give it back.)
  useEffect(() => {
    if (opened.current) (fetching ? cancelButton : getButton).current?.focus();
    opened.current = true;
  }, [fetching]);

  const get = async () => {
    setFailure(null);
    setProgress({ name: core.name, stage: 'lookup' });
    const outcome = await fetchCore(core.name, setProgress);
    setProgress(null);
    if (outcome.installed) onInstalled();
    else setFailure(outcome.text);
  };
  const cancel = () => void cancelFetch(core.name);

  return (
    <Dialog
      title={missingCoreSentence(core.name)}
      onCancel={fetching ? cancel : onClose}
      body={
        <>
          <CoreDetails core={core} />
          <div class={`dialog-status${failure ? ' dialog-failure' : ''}`} role="status">
            {progress && <FetchLine progress={progress} />}
            {failure}
          </div>
        </>
      }
    >
      {fetching ? (
        <button type="button" class="core-cancel" ref={cancelButton} onClick={cancel}>
          Cancel
        </button>
      ) : (
        <>
          <button type="button" class="core-get dialog-main" ref={getButton} onClick={() => void get()} {...INITIAL_FOCUS}>
            Get {core.name}
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </>
      )}
    </Dialog>
  );
}

function FetchLine({ progress }: { progress: FetchProgress }) {
  return (
    <>
      <progress value={progress.received ?? 0} max={progress.total || undefined} aria-label={`Getting ${progress.name}`} />
      <span class="core-progress-text">{progressText(progress)}</span>
    </>
  );
}

function CoreDetails({ core }: { core: MissingCore }) {
  return (
    <details class="dialog-details">
      <summary>Details</summary>
      {/* PATH may be long: the list scrolls by itself (reached by Tab to scroll with the keys), so
          the status line and the buttons stay in view. */}
      <div class="dialog-details-body" tabIndex={0} aria-label={`Where ${core.name} was looked for`}>
        <Listed heading={`Looked for ${core.name} in:`} items={core.lookedIn} />
        <Listed heading="Passed over:" items={core.passedOver} />
        {core.advice && <p>{core.advice}</p>}
      </div>
    </details>
  );
}

function Listed({ heading, items }: { heading: string; items: string[] }) {
  if (items.length === 0) return null;
  return (
    <>
      <p>{heading}</p>
      <ul>
        {items.map((item) => (
          <li key={item}>{item}</li>
        ))}
      </ul>
    </>
  );
}
