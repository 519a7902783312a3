import './OutsideText.css';

// Embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069): inside a name they could
// still make its own characters read as something else ("‮9902.10.10" as "01.01.2099").
const BIDI_CONTROLS = /[\u202a-\u202e\u2066-\u2069]/g;

/** Text from outside (a subscription, a share link) as it is shown: without bidi controls. */
export const shownText = (text: string) => text.replace(BIDI_CONTROLS, '');

interface OutsideTextProps {
  text: string;
  class?: string;
}

/**
 * Text from outside, isolated so that it cannot reorder what stands around it, and cut with an
 * ellipsis to the room its row gives it; the whole text stays in the tooltip and in what
 * assistive technology reads.
 */
export function OutsideText({ text, class: className }: OutsideTextProps) {
  const shown = shownText(text);
  return (
    <bdi class={className ? `outside-text ${className}` : 'outside-text'} title={shown}>
      {shown}
    </bdi>
  );
}
