import './components.css';

export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  disabled?: boolean;
}

export function Switch({ checked, onChange, label, disabled }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={`kv-switch${checked ? ' kv-switch--on' : ''}`}
      onClick={() => onChange(!checked)}
    >
      <span className="kv-switch__knob" />
    </button>
  );
}
