// Our own line icons, drawn on a 24-unit grid. They are decoration: the button or link that
// holds one carries the accessible name.
import type { ComponentChildren } from 'preact';

interface IconProps {
  size?: number;
  class?: string;
}

function Icon({ size = 24, class: className, children }: IconProps & { children: ComponentChildren }) {
  return (
    <svg
      class={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

/** An arrow entering a box. */
export const LogOutIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4" />
    <path d="M3 12h11" />
    <path d="M10 8l4 4-4 4" />
  </Icon>
);

/** A lightning bolt in a circle. */
export const LightningIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="10" />
    <path d="M13 5.5 8.5 13H12l-1 5.5 4.5-7.5H12z" />
  </Icon>
);

/** A circular arrow. */
export const RefreshIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M20 12a8 8 0 1 1-2.34-5.66" />
    <path d="M20 4v4.5h-4.5" />
  </Icon>
);

/** A closed padlock. */
export const LockIcon = (props: IconProps) => (
  <Icon {...props}>
    <rect x="5" y="11" width="14" height="10" rx="2" />
    <path d="M8 11V7a4 4 0 0 1 8 0v4" />
  </Icon>
);

export const PowerIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M12 3v8" />
    <path d="M6.8 6.6a8 8 0 1 0 10.4 0" />
  </Icon>
);

/** A chevron pointing right. */
export const ChevronIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M9 5l7 7-7 7" />
  </Icon>
);

export const WalletIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M4 7h15a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h11v3" />
    <path d="M20 11h-4a2 2 0 0 0 0 4h4" />
    <circle cx="16.5" cy="13" r="0.5" />
  </Icon>
);

/** A question mark in a circle. */
export const QuestionIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="10" />
    <path d="M9.2 9.3a2.9 2.9 0 0 1 5.6 1c0 1.9-2.8 2.4-2.8 4.2" />
    <path d="M12 17.6v.1" />
  </Icon>
);

/** A paper plane: the support bot in a messenger. */
export const MessengerIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M21 3 2.5 10.4l7 2.8L21 3z" />
    <path d="M21 3l-4.2 17.5-7.3-7.3" />
    <path d="M9.5 13.2V19l3-3.2" />
  </Icon>
);

/** A speech bubble with a heart: the service's page in a social network. */
export const SocialIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M4 5h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-9l-5 4v-4H4a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1z" />
    <path d="M12 14s-3.5-2-3.5-4.2a1.75 1.75 0 0 1 3.5-.3 1.75 1.75 0 0 1 3.5.3C15.5 12 12 14 12 14z" />
  </Icon>
);
