import { useState } from 'preact/hooks';
import { invoke } from '../invoke';
import { asOneLine, clipboardText } from './pastedLinks';

/**
 * Puts a pasted text into a one-line field at its selection, the lines of a list kept apart by
 * blanks (the field itself would drop the line feeds and run the links together).
 */
export function pasteInto(event: ClipboardEvent, onText: (text: string) => void) {
  const field = event.currentTarget as HTMLInputElement;
  const pasted = event.clipboardData?.getData('text/plain');
  if (pasted === undefined) return;
  event.preventDefault();
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  onText(field.value.slice(0, start) + asOneLine(pasted) + field.value.slice(end));
}

/** "Paste": takes the clipboard's text as the field's, on one line; says so when it holds none. */
export function PasteButton({ onText }: { onText(text: string): void }) {
  const [empty, setEmpty] = useState(false);
  return (
    <>
      <button
        type="button"
        class="paste-button"
        onClick={async () => {
          const pasted = await clipboardText(invoke);
          setEmpty(pasted === null);
          if (pasted !== null) onText(asOneLine(pasted));
        }}
      >
        Paste
      </button>
      {empty && <p role="status">The clipboard holds no text.</p>}
    </>
  );
}
