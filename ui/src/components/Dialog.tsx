import type { ComponentChildren } from 'preact';
import { useEffect, useId, useRef } from 'preact/hooks';

interface DialogProps {
  /** The dialog's heading; it names the dialog for assistive technology. */
  title: ComponentChildren;
  titleClass?: string;
  children: ComponentChildren;
}

/**
 * A white box over a dark veil. It takes the focus when it opens (its first button) and gives
 * it back to where it was when it closes. Dialogs shown together stack in the order rendered.
 */
export function Dialog({ title, titleClass, children }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useEffect(() => {
    const returnTo = document.activeElement as HTMLElement | null;
    const first = box.current?.querySelector<HTMLElement>('button, a[href]');
    (first ?? box.current)?.focus();
    return () => {
      if (returnTo?.isConnected) returnTo.focus();
    };
  }, []);
  return (
    <div class="dialog-veil">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} ref={box}>
        <h2 id={titleId} class={titleClass}>
          {title}
        </h2>
        <div class="dialog-buttons">{children}</div>
      </div>
    </div>
  );
}
