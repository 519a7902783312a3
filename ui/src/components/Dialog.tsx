import type { ComponentChildren } from 'preact';
import { useEffect, useId, useRef } from 'preact/hooks';

interface DialogProps {
  /** The dialog's heading; it names the dialog for assistive technology. */
  title: ComponentChildren;
  titleClass?: string;
  /** "alertdialog" for a question that needs an answer before anything else. */
  role?: 'dialog' | 'alertdialog';
  /** The answer that changes nothing; Escape gives it. */
  onCancel(): void;
  /** What the dialog says beneath its heading, above its buttons. */
  body?: ComponentChildren;
  /** The buttons. */
  children: ComponentChildren;
}

const FOCUSABLE = 'button, a[href], summary';
/** Marks the control that has the focus when the dialog opens (else its first one). */
export const INITIAL_FOCUS = { 'data-initial-focus': true };

/**
 * A modal white box over a dark veil. It takes the focus when it opens and keeps it inside
 * (Tab cycles through its controls, a click on the veil leaves the focus where it is) and gives
 * it back to where it was when it closes. Dialogs shown together stack in the order rendered.
 */
export function Dialog({ title, titleClass, role = 'dialog', onCancel, body, children }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useEffect(() => {
    const returnTo = document.activeElement as HTMLElement | null;
    const start = box.current?.querySelector<HTMLElement>('[data-initial-focus]') ?? box.current?.querySelector<HTMLElement>(FOCUSABLE);
    (start ?? box.current)?.focus();
    return () => {
      if (returnTo?.isConnected) returnTo.focus();
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onCancel();
    } else if (event.key === 'Tab') {
      keepFocusInside(box.current!, event);
    }
  };

  return (
    <div class="dialog-veil" onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}>
      <div class="dialog" role={role} aria-modal="true" aria-labelledby={titleId} tabIndex={-1} ref={box} onKeyDown={onKeyDown}>
        <h2 id={titleId} class={titleClass}>
          {title}
        </h2>
        {body}
        <div class="dialog-buttons">{children}</div>
      </div>
    </div>
  );
}

/** Tab from the last control goes to the first, Shift+Tab from the first to the last. */
function keepFocusInside(box: HTMLElement, event: KeyboardEvent) {
  const controls = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (controls.length === 0) return event.preventDefault();
  const first = controls[0]!;
  const last = controls[controls.length - 1]!;
  const at = document.activeElement;
  if (event.shiftKey && (at === first || at === box)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === last || at === box)) {
    event.preventDefault();
    first.focus();
  }
}
