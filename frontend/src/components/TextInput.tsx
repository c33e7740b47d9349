import type { InputHTMLAttributes, KeyboardEvent, Ref } from 'react';
import './components.css';

export interface TextInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'value' | 'onChange' | 'onKeyDown'
> {
  value: string;
  onChange?: (text: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  ref?: Ref<HTMLInputElement>;
}

export function TextInput({ value, onChange, onKeyDown, className, type = 'text', ref, ...rest }: TextInputProps) {
  const classes = ['kv-input', className].filter(Boolean).join(' ');
  return (
    <input
      ref={ref}
      type={type}
      className={classes}
      value={value}
      onChange={(event) => onChange?.(event.target.value)}
      onKeyDown={onKeyDown}
      {...rest}
    />
  );
}
