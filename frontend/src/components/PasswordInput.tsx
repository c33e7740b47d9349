import { useState } from 'react';
import { EyeIcon, EyeOffIcon } from './icons';
import { TextInput, type TextInputProps } from './TextInput';
import './components.css';

export function PasswordInput({ className, ...rest }: Omit<TextInputProps, 'type'>) {
  const [shown, setShown] = useState(false);
  return (
    <div className="kv-password">
      <TextInput
        {...rest}
        type={shown ? 'text' : 'password'}
        className={['kv-password__input', className].filter(Boolean).join(' ')}
      />
      <button
        type="button"
        className="kv-password__toggle"
        aria-label={shown ? 'Hide password' : 'Show password'}
        onClick={() => setShown((v) => !v)}
      >
        {shown ? <EyeOffIcon size={16} /> : <EyeIcon size={16} />}
      </button>
    </div>
  );
}
