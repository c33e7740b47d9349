import { useState } from 'react';
import { Button } from '../../components/Button';
import { ModalDialog } from '../../components/ModalDialog';
import { PasswordInput } from '../../components/PasswordInput';

export interface SessionPasswordPromptProps {
  open: boolean;
  connectionName: string;
  /** False when the keychain is on but holds no password for the connection. */
  keychainDisabled?: boolean;
  onSubmit: (password: string) => void;
  onCancel: () => void;
}

/**
 * Asks for the password of a connection kept out of the keychain, or of one the server refused
 * because none is stored; it lives in memory only.
 */
export function SessionPasswordPrompt({
  open,
  connectionName,
  keychainDisabled = true,
  onSubmit,
  onCancel,
}: SessionPasswordPromptProps) {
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
    <ModalDialog
      open={open}
      onClose={close}
      title="Enter password"
      description={
        keychainDisabled
          ? `“${connectionName}” has keychain disabled. Enter the password for this session (it will not be saved).`
          : `No password is stored for “${connectionName}”. Enter the password for this session (it will not be saved).`
      }
      onSubmit={submit}
      actions={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" disabled={password === ''}>
            Connect
          </Button>
        </>
      }
    >
      <PasswordInput autoFocus aria-label="Password" placeholder="Password" value={password} onChange={setPassword} />
    </ModalDialog>
  );
}
