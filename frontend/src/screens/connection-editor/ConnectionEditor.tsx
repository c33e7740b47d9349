// The new-connection view: a URI or a preset first, then the full form.
import { useRef, useState } from 'react';
import { Button } from '../../components/Button';
import {
  errorText,
  saveConnectionSshPassphrase,
  saveConnectionSshPassword,
  syncConnectionPassword,
  testConnection,
  updateConnection,
  type ConnectionInput,
  type DbConfig,
  type Folder,
  type Tag,
} from '../../ipc';
import { defaultPortFor, detectProvider, parseConnectionUri, type ManagedService } from '../../lib/connection-uri';
import type { ProviderPreset } from '../../lib/provider-presets';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { ChevronLeftIcon } from '../dialogs';
import {
  formToDbConfig,
  formToInput,
  newConnectionForm,
  patchFromUri,
  validateConnectionForm,
  type ConnectionFormState,
  type FormPatch,
} from './connection-form';
import { ConnectionForm, UriField } from './ConnectionForm';
import { ProviderGrid, ProviderGuide } from './ProviderGrid';
import './connection-editor.css';

export interface ConnectionEditorProps {
  defaultFolderId: string | null;
  /** A URI handed over from the home search box; may be empty. */
  prefilledConnectionString: string;
  folders: Folder[];
  tags: Tag[];
  onSaved: () => void;
  onCancel: () => void;
}

type Step = 'entry' | 'configured';

interface EditorState {
  form: ConnectionFormState;
  step: Step;
  service: ManagedService | null;
}

/** Services are recognised only for the engines they offer. */
function serviceFor(dbType: string, host: string): ManagedService | null {
  return dbType === 'postgresql' || dbType === 'mysql' ? detectProvider(host) : null;
}

/**
 * The outcome of typing `text` into a URI field. A text that does not parse changes only the
 * field, and in the entry step it also forgets the detected service.
 */
function withUri(state: EditorState, text: string, fromEntry: boolean): EditorState {
  const parsed = parseConnectionUri(text);
  if (!parsed) {
    return {
      ...state,
      form: { ...state.form, connection_string: text },
      service: fromEntry ? null : state.service,
    };
  }
  return {
    form: { ...state.form, ...patchFromUri(text, parsed) },
    step: 'configured',
    service: serviceFor(parsed.db_type, parsed.host),
  };
}

/** The secrets of a new connection, stored as creating it does. */
async function storeNewSecrets(id: string, input: ConnectionInput): Promise<void> {
  await syncConnectionPassword(id, input.use_keychain, input.password);
  if ((input.ssh_host ?? '') === '') return;
  if ((input.ssh_auth_method ?? 'password') === 'password' && input.ssh_password) {
    await saveConnectionSshPassword(id, input.ssh_password);
  }
  if (input.ssh_passphrase) await saveConnectionSshPassphrase(id, input.ssh_passphrase);
}

/** Reports a `test_connection` answer the way both form hosts do. */
export async function runConnectionTest(config: DbConfig, failurePrefix: string): Promise<void> {
  try {
    const result = await testConnection(config);
    if (result.ok) notify('Connection successful', 'success');
    else notify(result.error ?? 'Connection failed', 'error');
  } catch (reason) {
    notify(`${failurePrefix}${errorText(reason)}`, 'error');
  }
}

export function ConnectionEditor({
  defaultFolderId,
  prefilledConnectionString,
  folders,
  tags,
  onSaved,
  onCancel,
}: ConnectionEditorProps) {
  const defaultPorts = useSettingsStore((s) => s.settings?.default_ports ?? null);
  const [state, setState] = useState<EditorState>(() => {
    const ports = useSettingsStore.getState().settings?.default_ports;
    const start: EditorState = {
      form: newConnectionForm(defaultFolderId, defaultPortFor('postgresql', ports)),
      step: 'entry',
      service: null,
    };
    return prefilledConnectionString ? withUri(start, prefilledConnectionString, true) : start;
  });
  const [saving, setSaving] = useState(false);
  // A record created by a save whose secrets then failed: a retry updates it instead of adding a twin.
  const createdId = useRef<string | null>(null);
  const [testing, setTesting] = useState(false);
  const { form, step, service } = state;

  const change = (patch: FormPatch) => setState((s) => ({ ...s, form: { ...s.form, ...patch } }));

  const pick = (preset: ProviderPreset) =>
    setState((s) => {
      const sqlite = preset.engine === 'sqlite';
      const patch: FormPatch = {
        db_type: preset.engine,
        port: sqlite ? null : defaultPortFor(preset.engine, defaultPorts),
      };
      if (sqlite) patch.host = '';
      if (preset.id === 'planetscale') patch.ssl_mode = 'verify-full';
      return { form: { ...s.form, ...patch }, step: 'configured', service: preset.service };
    });

  const save = async () => {
    const input = formToInput(form);
    const invalid = validateConnectionForm(input);
    if (invalid) {
      notify(invalid, 'error');
      return;
    }
    setSaving(true);
    const store = useConnectionsStore.getState();
    const known = new Set(store.connections.map((c) => c.id));
    try {
      if (createdId.current === null) {
        await store.createConnection(input);
      } else {
        await updateConnection(createdId.current, input);
        await storeNewSecrets(createdId.current, input);
        void store.loadAll();
      }
      notify('Connection saved', 'success');
      onSaved();
    } catch (reason) {
      createdId.current ??=
        useConnectionsStore.getState().connections.find((c) => !known.has(c.id) && c.name === input.name)?.id ?? null;
      notify(`Failed to save connection: ${errorText(reason)}`, 'error');
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    const invalid = validateConnectionForm(formToInput(form));
    if (invalid) {
      notify(invalid, 'error');
      return;
    }
    setTesting(true);
    try {
      await runConnectionTest(formToDbConfig(form), 'Connection test failed: ');
    } finally {
      setTesting(false);
    }
  };

  return (
    <div className="screen kv-editor">
      <div className="kv-editor__column">
        <div>
          <Button variant="ghost" onClick={onCancel} className="kv-editor__back">
            <ChevronLeftIcon size={16} />
            Back
          </Button>
        </div>
        <h1 className="screen__title">New Connection</h1>
        {step === 'entry' ? (
          <div className="kv-form__section">
            <UriField
              value={form.connection_string}
              dbType={form.db_type}
              onChange={(text) => setState((s) => withUri(s, text, true))}
            />
            <p className="kv-hint">Paste a connection string to auto-detect, or pick a provider below.</p>
            <div className="kv-divider">
              <span>OR</span>
            </div>
            <ProviderGrid onPick={pick} />
          </div>
        ) : (
          <>
            {service && <ProviderGuide service={service} />}
            <ConnectionForm
              form={form}
              onChange={change}
              onConnectionStringChange={(text) => setState((s) => withUri(s, text, false))}
              detectedService={service}
              folders={folders}
              tags={tags}
            />
          </>
        )}
        <div className="kv-editor__actions">
          <Button variant="secondary" onClick={() => void test()} disabled={testing}>
            {testing ? 'Testing...' : 'Test Connection'}
          </Button>
          <Button onClick={() => void save()} disabled={saving}>
            {saving ? 'Saving...' : 'Save Connection'}
          </Button>
        </div>
      </div>
    </div>
  );
}
