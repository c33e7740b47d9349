import './components.css';

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps {
  value: string;
  onChange: (value: string) => void;
  options: readonly SelectOption[];
  /** Names the list for assistive technology only. */
  label?: string;
  disabled?: boolean;
  className?: string;
}

export function Select({ value, onChange, options, label, disabled, className }: SelectProps) {
  return (
    <select
      className={['kv-select', className].filter(Boolean).join(' ')}
      value={value}
      aria-label={label}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
    >
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}
