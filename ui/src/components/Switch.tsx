// An on/off setting: a labelled checkbox drawn as a switch (see .switch-row in the styles).

interface SwitchProps {
  label: string;
  on: boolean;
  disabled?: boolean;
  /** The id of the text that says why it is disabled. */
  describedBy?: string;
  onFlip(on: boolean): void;
}

export function Switch({ label, on, disabled = false, describedBy, onFlip }: SwitchProps) {
  return (
    <label class={disabled ? 'switch-row disabled' : 'switch-row'}>
      <input
        type="checkbox"
        role="switch"
        checked={on}
        aria-checked={on}
        disabled={disabled}
        aria-describedby={describedBy}
        onChange={(event) => onFlip(event.currentTarget.checked)}
      />
      <span>{label}</span>
    </label>
  );
}
