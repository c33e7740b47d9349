// The compact list chooser of toolbars and panel headers (database, schema, page size).
import './components.css';

export interface DropdownOption<T extends string | number = string> {
  value: T;
  label: string;
}

export interface DropdownSelectProps<T extends string | number = string> {
  /** Accessible name. */
  label: string;
  value: T;
  options: readonly DropdownOption<T>[];
  onChange: (value: T) => void;
  /** A first entry that cannot be chosen, shown while nothing is. */
  placeholder?: { value: T; label: string };
  disabled?: boolean;
  className?: string;
}

export function DropdownSelect<T extends string | number = string>(props: DropdownSelectProps<T>) {
  const { label, value, options, onChange, placeholder, disabled, className } = props;
  return (
    <select
      className={['kv-vselect', className].filter(Boolean).join(' ')}
      aria-label={label}
      value={value}
      disabled={disabled}
      onChange={(event) => {
        const picked = options.find((o) => String(o.value) === event.target.value);
        if (picked) onChange(picked.value);
      }}
    >
      {placeholder && (
        <option value={placeholder.value} disabled>
          {placeholder.label}
        </option>
      )}
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}
