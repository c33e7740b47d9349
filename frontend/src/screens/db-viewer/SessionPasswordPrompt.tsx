import { useState } from 'react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import { PasswordInput } from '../../components/PasswordInput';

export interface SessionPasswordPromptProps {
  open: boolean;
  connectionName: string;
  onSubmit: (password: string) => void;
  onCancel: () => void;
}

/** Asks for the password of a connection kept out of the keychain; it lives in memory only. */
export function SessionPasswordPrompt({ open, connectionName, onSubmit, onCancel }: SessionPasswordPromptProps) {
  const [password, setPassword] = useState('');
  const close = () => {
    setPassword('');
    onCancel();
  };
  const submit = () => {
    if (password === '') return;
    const value = password;
    setPassword('');
    onSubmit(value);
  };
  return (
    <Modal open={open} onClose={close} label="Enter password" className="kv-viewer-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <h2 className="kv-viewer-dialog__title">Enter password</h2>
        <p className="kv-viewer-dialog__text">
          {`“${connectionName}” has keychain disabled. Enter the password for this session (it will not be saved).`}
        </p>
        <PasswordInput autoFocus aria-label="Password" placeholder="Password" value={password} onChange={setPassword} />
        <div className="kv-viewer-dialog__actions">
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" disabled={password === ''}>
            Connect
          </Button>
        </div>
      </form>
    </Modal>
  );
}
