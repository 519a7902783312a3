// The servers added by hand: each by its name, host and port; the whole link, which holds the
// password or user id, only while its row's "Show" is on.
import { useState } from 'preact/hooks';
import { OutsideText, shownText } from '../components/OutsideText';
import { linkDisplay } from './manualLink';

interface ManualServersProps {
  links: string[];
  onDelete(position: number): void;
}

export function ManualServers({ links, onDelete }: ManualServersProps) {
  return (
    <section class="settings-section">
      <h2>Manual Servers</h2>
      {links.length === 0 ? (
        <i>No servers added</i>
      ) : (
        <ul class="manual-servers">
          {links.map((link, position) => (
            <ManualServer key={`${position}:${link}`} link={link} position={position} onDelete={() => onDelete(position)} />
          ))}
        </ul>
      )}
    </section>
  );
}

function ManualServer({ link, position, onDelete }: { link: string; position: number; onDelete(): void }) {
  const [shown, setShown] = useState(false);
  const parts = linkDisplay(link);
  const number = position + 1;
  const linkId = `manual-link-${position}`;
  return (
    <li>
      <div class="manual-server">
        <div class="manual-summary">
          {parts ? (
            <>
              <OutsideText text={parts.name} class="manual-name" />
              <OutsideText text={`${parts.host}:${parts.port}`} class="manual-address" />
            </>
          ) : (
            <i class="manual-name">A link that cannot be read</i>
          )}
        </div>
        <button
          type="button"
          class="show-link"
          aria-label={`${shown ? 'Hide' : 'Show'} the link of server ${number}`}
          aria-expanded={shown}
          aria-controls={linkId}
          onClick={() => setShown(!shown)}
        >
          {shown ? 'Hide' : 'Show'}
        </button>
        <button type="button" class="delete" aria-label={`Delete server ${number}`} onClick={onDelete}>
          Delete
        </button>
      </div>
      <bdi class="manual-link" id={linkId} hidden={!shown}>
        {shown ? shownText(link) : ''}
      </bdi>
    </li>
  );
}
