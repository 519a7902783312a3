import type { AddOutcome } from './pastedLinks';
import { addedSentence } from './pastedLinks';

/** How many servers were added and, one line each, the links refused and why; read out when it changes. */
export function AddOutcomeList({ outcome }: { outcome: AddOutcome }) {
  return (
    <div class="add-outcome" role="status">
      <p>{addedSentence(outcome.added)}</p>
      {outcome.refused.length > 0 && (
        <ul class="refused-links" aria-label="Links not added">
          {outcome.refused.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
    </div>
  );
}
