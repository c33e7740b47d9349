// Editing a saved connection in a dialog over the home screen.
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import {
  deleteConnectionPassword,
  deleteConnectionSshPassphrase,
  deleteConnectionSshPassword,
  errorText,
  getConnectionSshPassphrase,
  getConnectionSshPassword,
  saveConnectionPassword,
  saveConnectionSshPassphrase,
  saveConnectionSshPassword,
  updateConnection,
  type SavedConnection,
} from '../../ipc';
import { detectProvider, parseConnectionUri, type ManagedService } from '../../lib/connection-uri';
import { ServiceGuides } from '../../lib/provider-presets';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import {
  formFromConnection,
  formToDbConfig,
  formToInput,
  patchFromUri,
  sshMethod,
  usesSsh,
  type ConnectionFormState,
  type FormPatch,
} from './connection-form';
import { runConnectionTest } from './ConnectionEditor';
import { ConnectionForm } from './ConnectionForm';
// The dialog frame's styles (title, actions) are the home dialogs' own.
import '../dialogs';
import './connection-editor.css';

export interface EditConnectionDialogProps {
  connection: SavedConnection | null;
  open: boolean;
  onClose: () => void;
  /** Called with the record `update_connection` answered, after every secret was stored. */
  onSaved?: (connection: SavedConnection) => void;
}

/**
 * Brings the credential store in step with the saved form. Secrets left empty stay as stored; the
 * ones the new settings no longer use are removed. Every step runs; the failures are returned.
 */
export async function storeEditedSecrets(
  id: string,
  before: SavedConnection,
  form: ConnectionFormState,
): Promise<string[]> {
  const failures: string[] = [];
  const attempt = async (step: () => Promise<unknown>) => {
    try {
      await step();
    } catch (reason) {
      failures.push(errorText(reason));
    }
  };

  if (form.use_keychain) {
    if (form.password) await attempt(() => saveConnectionPassword(id, form.password ?? ''));
  } else {
    await attempt(() => deleteConnectionPassword(id));
  }

  const method = sshMethod(form);
  const ssh = usesSsh(form);
  if (ssh && method === 'password' && form.ssh_password) {
    await attempt(() => saveConnectionSshPassword(id, form.ssh_password ?? ''));
  }
  if (ssh && method === 'key' && form.ssh_passphrase) {
    await attempt(() => saveConnectionSshPassphrase(id, form.ssh_passphrase ?? ''));
  }
  if (usesSsh(before)) {
    const methodBefore = sshMethod(before);
    if (!ssh || (methodBefore === 'password' && method === 'key')) await attempt(() => deleteConnectionSshPassword(id));
    if (!ssh || (methodBefore === 'key' && method === 'password'))
      await attempt(() => deleteConnectionSshPassphrase(id));
  }
  return failures;
}

export function EditConnectionDialog({ connection, open, onClose, onSaved }: EditConnectionDialogProps) {
  const folders = useConnectionsStore((s) => s.folders);
  const tags = useConnectionsStore((s) => s.tags);
  const [form, setForm] = useState<ConnectionFormState | null>(null);
  const [service, setService] = useState<ManagedService | null>(null);
  const [openedFor, setOpenedFor] = useState<SavedConnection | null>(null);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);

  // The form is built once per opening; closing drops it.
  const current = open ? connection : null;
  if (current !== openedFor && (current === null || current.id !== openedFor?.id)) {
    setOpenedFor(current);
    if (current) {
      setForm(formFromConnection(current));
      setService(detectProvider(current.host));
    }
  }

  const change = (patch: FormPatch) => setForm((f) => (f ? { ...f, ...patch } : f));

  // A pasted URI fills the connection fields here as in the new-connection view.
  const changeUri = (text: string) => {
    const parsed = parseConnectionUri(text);
    if (!parsed) {
      change({ connection_string: text });
      return;
    }
    change(patchFromUri(text, parsed));
    setService(detectProvider(parsed.host));
  };

  const save = async () => {
    if (!connection || !form || form.name.trim() === '') return;
    setSaving(true);
    try {
      let updated: SavedConnection;
      try {
        updated = await updateConnection(connection.id, formToInput(form));
      } catch (reason) {
        notify(`Failed to update: ${errorText(reason)}`, 'error');
        return;
      }
      const failures = await storeEditedSecrets(connection.id, connection, form);
      void useConnectionsStore.getState().loadAll();
      if (failures.length > 0) {
        // The record is saved but a secret is not where the user asked for it: say so, stay open.
        for (const text of failures) notify(`Failed to update: ${text}`, 'error');
        return;
      }
      notify('Connection updated', 'success');
      onSaved?.(updated);
      onClose();
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    if (!connection || !form) return;
    setTesting(true);
    try {
      const method = sshMethod(form);
      const ssh = usesSsh(form);
      let secrets: Parameters<typeof formToDbConfig>[1];
      try {
        secrets = {
          password: form.password || (await useConnectionsStore.getState().getConnectionPassword(connection.id)),
          ssh_password:
            ssh && method === 'password' ? form.ssh_password || (await getConnectionSshPassword(connection.id)) : null,
          ssh_passphrase:
            ssh && method === 'key' ? form.ssh_passphrase || (await getConnectionSshPassphrase(connection.id)) : null,
        };
      } catch (reason) {
        notify(`Test failed: ${errorText(reason)}`, 'error');
        return;
      }
      await runConnectionTest(formToDbConfig(form, secrets), 'Test failed: ');
    } finally {
      setTesting(false);
    }
  };

  const reminder = service ? <p className="kv-note">{ServiceGuides[service].sslNote}</p> : null;

  return (
    <Modal open={open && connection !== null} onClose={onClose} className="kv-edit-dialog" label="Edit Connection">
      <h2 className="kv-dialog__title">Edit Connection</h2>
      {form && (
        <ConnectionForm
          form={form}
          onChange={change}
          onConnectionStringChange={changeUri}
          detectedService={service}
          folders={folders}
          tags={tags}
          sslReminder={reminder}
        />
      )}
      <div className="kv-dialog__actions">
        <Button variant="ghost" onClick={() => void test()} disabled={testing}>
          {testing ? 'Testing...' : 'Test'}
        </Button>
        <Button onClick={() => void save()} disabled={saving}>
          {saving ? 'Saving...' : 'Save'}
        </Button>
      </div>
    </Modal>
  );
}
