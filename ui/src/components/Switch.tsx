// An on/off setting: a labelled checkbox drawn as a switch (see .switch-row in the styles).

interface SwitchProps {
  label: string;
  on: boolean;
  disabled?: boolean;
  onFlip(on: boolean): void;
}

export function Switch({ label, on, disabled = false, onFlip }: SwitchProps) {
  return (
    <label class={disabled ? 'switch-row disabled' : 'switch-row'}>
      <input
        type="checkbox"
        role="switch"
        checked={on}
        aria-checked={on}
        disabled={disabled}
        onChange={(event) => onFlip(event.currentTarget.checked)}
      />
      <span>{label}</span>
    </label>
  );
}
