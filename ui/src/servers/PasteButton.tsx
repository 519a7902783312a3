import { useState } from 'preact/hooks';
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

/**
 * "Paste": takes the clipboard's text as the field's, on one line; absent where the page may not
 * read the clipboard, and says so when a read is refused.
 */
export function PasteButton({ onText }: { onText(text: string): void }) {
  const [refused, setRefused] = useState(false);
  if (!navigator.clipboard?.readText) return null;
  return (
    <>
      <button
        type="button"
        class="paste-button"
        onClick={async () => {
          const pasted = await clipboardText();
          setRefused(pasted === null);
          if (pasted !== null) onText(asOneLine(pasted));
        }}
      >
        Paste
      </button>
      {refused && <p role="status">The clipboard could not be read; paste with Ctrl+V.</p>}
    </>
  );
}
