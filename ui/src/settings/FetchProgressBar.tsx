// A core fetch under way: the bar with the bytes received, and Cancel.
import { cancelFetch, progressText } from './coreFetch';
import type { FetchProgress } from './coreFetch';

export function FetchProgressBar({ progress }: { progress: FetchProgress }) {
  return (
    <div class="core-progress">
      <progress value={progress.received ?? 0} max={progress.total || undefined} />
      <span class="core-progress-text">{progressText(progress)}</span>
      <button type="button" class="core-cancel" onClick={() => cancelFetch(progress.name)}>
        Cancel
      </button>
    </div>
  );
}
