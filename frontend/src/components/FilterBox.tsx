// The filter field a list shows under its search button: focused on opening, closed again when it
// loses the focus while empty, with a button that clears it.
import { useEffect, useRef, type ReactNode } from 'react';
import { CloseIcon } from './icons';

export interface FilterBoxProps {
  value: string;
  onChange: (text: string) => void;
  /** Called when the field loses the focus while empty. */
  onClose: () => void;
  placeholder: string;
  className: string;
  /** Drawn before the field. */
  icon?: ReactNode;
  clearButtonClassName?: string;
}

// Long enough for a click on the clear button to land before the box goes away.
const CLOSE_DELAY_MS = 150;

export function FilterBox({
  value,
  onChange,
  onClose,
  placeholder,
  className,
  icon,
  clearButtonClassName,
}: FilterBoxProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => inputRef.current?.focus(), []);
  return (
    <div className={className}>
      {icon}
      <input
        ref={inputRef}
        className="kv-input"
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onBlur={() => {
          setTimeout(() => {
            if (inputRef.current && inputRef.current.value.trim() === '') onClose();
          }, CLOSE_DELAY_MS);
        }}
      />
      {value !== '' && (
        <button
          type="button"
          className={clearButtonClassName ?? 'kv-vbtn'}
          aria-label="Clear filter"
          onClick={() => onChange('')}
        >
          <CloseIcon size={12} />
        </button>
      )}
    </div>
  );
}
