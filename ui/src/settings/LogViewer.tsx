/** The day log with line numbers; a click on a line selects that whole line. */
export function LogViewer({ text }: { text: string }) {
  const lines = text.endsWith('\n') ? text.slice(0, -1).split('\n') : text.split('\n');
  const selectLine = (event: MouseEvent) => {
    const line = event.currentTarget as HTMLElement;
    window.getSelection()?.selectAllChildren(line);
  };
  return (
    <div class="log-viewer" role="region" aria-label="Log" tabIndex={0}>
      <ol class="log-lines">
        {text !== '' &&
          lines.map((line, index) => (
            <li key={index}>
              <span class="log-number" aria-hidden="true">
                {index + 1}
              </span>
              <span class="log-text" onClick={selectLine}>
                {line}
              </span>
            </li>
          ))}
      </ol>
    </div>
  );
}
