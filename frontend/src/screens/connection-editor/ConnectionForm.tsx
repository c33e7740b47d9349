// The connection form shared by the new-connection view and the edit dialog.
import { useId, useState, type ReactNode } from 'react';
import { Button } from '../../components/Button';
import { PasswordInput } from '../../components/PasswordInput';
import { Select } from '../../components/Select';
import { TextInput } from '../../components/TextInput';
import { openFilePicker, type Folder, type Tag } from '../../ipc';
import type { ManagedService } from '../../lib/connection-uri';
import { folderPathLabel } from '../../lib/folders';
import { ServiceGuides } from '../../lib/provider-presets';
import { notify } from '../../stores/notification-store';
import { TagPicker, WarningIcon } from '../dialogs';
import { sshMethod, type ConnectionFormState, type FormPatch } from './connection-form';
import { EngineBadge } from './ProviderLogo';
import './connection-editor.css';

export const URI_PLACEHOLDER = 'postgresql://user:password@localhost:5432/database';
export const MYSQL_URI_PLACEHOLDER = 'mysql://user:password@localhost:3306/database';

export function uriPlaceholder(dbType: string): string {
  return dbType === 'mysql' || dbType === 'mariadb' ? MYSQL_URI_PLACEHOLDER : URI_PLACEHOLDER;
}

/** The port and login a server of the engine usually has, shown greyed in the empty fields. */
export function serverPlaceholders(dbType: string): { port: string; user: string } {
  if (dbType === 'mysql' || dbType === 'mariadb') return { port: '3306', user: 'root' };
  if (dbType === 'redis') return { port: '6379', user: 'default' };
  return { port: '5432', user: 'postgres' };
}

export const KEYCHAIN_NOTE =
  "Saves the DB password to the OS keychain (DB password only; SSH secrets always use the keychain). Uncheck to never persist the password — you'll re-enter it each session.";

export const REQUIRE_WARNING =
  'Require mode is vulnerable to man-in-the-middle attacks because it does not verify the server certificate.';

export interface ConnectionFormProps {
  form: ConnectionFormState;
  onChange: (patch: FormPatch) => void;
  /** The "Connection URI" field; the host decides whether the text fills the other fields. */
  onConnectionStringChange: (text: string) => void;
  detectedService: ManagedService | null;
  folders: readonly Folder[];
  tags: readonly Tag[];
  /** The edit dialog adds a reminder under SSL. */
  sslReminder?: ReactNode;
}

type Tab = 'general' | 'tags' | 'ssh-ssl';

const TABS: readonly { id: Tab; label: string }[] = [
  { id: 'general', label: 'General' },
  { id: 'tags', label: 'Tags & Env' },
  { id: 'ssh-ssl', label: 'SSH / SSL' },
];

const ENVIRONMENTS = [
  { value: '', label: 'None' },
  { value: 'production', label: 'Production' },
  { value: 'staging', label: 'Staging' },
  { value: 'development', label: 'Development' },
];

const SSL_OPTIONS = [
  { value: 'disable', label: 'Disable' },
  { value: 'require', label: 'Require' },
  { value: 'verify-ca', label: 'Verify CA' },
  { value: 'verify-full', label: 'Verify Full' },
];

const AUTH_OPTIONS = [
  { value: 'password', label: 'Password' },
  { value: 'key', label: 'Private Key' },
];

/** Empty text reads as null (User, Password, Database). */
const orNull = (text: string): string | null => (text === '' ? null : text);

/** A numeric field: empty gives null; anything else the number typed (checked on save). */
function portValue(text: string): number | null {
  return text.trim() === '' ? null : Number(text);
}

/** A labelled control; without `htmlFor` the label is only shown (the control names itself). */
function Field({
  label,
  htmlFor,
  children,
  className,
}: {
  label: string;
  htmlFor?: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <div className={['kv-field', className].filter(Boolean).join(' ')}>
      {htmlFor ? (
        <label className="kv-field__label" htmlFor={htmlFor}>
          {label}
        </label>
      ) : (
        <span className="kv-field__label" aria-hidden="true">
          {label}
        </span>
      )}
      {children}
    </div>
  );
}

function Tabs<T extends string>({
  tabs,
  active,
  onSelect,
  label,
  small,
}: {
  tabs: readonly { id: T; label: string }[];
  active: T;
  onSelect: (id: T) => void;
  label: string;
  small?: boolean;
}) {
  return (
    <div role="tablist" aria-label={label} className={`kv-tabs${small ? ' kv-tabs--small' : ''}`}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === active}
          className={`kv-tabs__tab${tab.id === active ? ' kv-tabs__tab--on' : ''}`}
          onClick={() => onSelect(tab.id)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}

/** Opens the native picker for one file; a failure to open it is reported unless `silent`. */
async function pickFile(silent: boolean): Promise<string | null> {
  try {
    const chosen = await openFilePicker({ multiple: false, directory: false });
    if (Array.isArray(chosen)) return chosen[0] ?? null;
    return chosen;
  } catch {
    if (!silent) notify('File picker not available', 'error');
    return null;
  }
}

function PathField({
  label,
  value,
  placeholder,
  onChange,
}: {
  label: string;
  value: string | null;
  placeholder: string;
  onChange: (path: string) => void;
}) {
  const id = useId();
  return (
    <Field label={label} htmlFor={id}>
      <div className="kv-path">
        <TextInput id={id} value={value ?? ''} onChange={onChange} placeholder={placeholder} spellCheck={false} />
        <Button
          variant="secondary"
          aria-label={`Browse for ${label}`}
          onClick={() =>
            void pickFile(false).then((path) => {
              if (path !== null) onChange(path);
            })
          }
        >
          Browse
        </Button>
      </div>
    </Field>
  );
}

// The URI may carry the password, so it is hidden like the Password field until shown.
export function UriField({
  value,
  dbType,
  onChange,
}: {
  value: string;
  dbType: string;
  onChange: (text: string) => void;
}) {
  const id = useId();
  return (
    <Field label="Connection URI" htmlFor={id}>
      <PasswordInput
        id={id}
        className="kv-uri"
        value={value}
        placeholder={uriPlaceholder(dbType)}
        spellCheck={false}
        autoComplete="off"
        onChange={onChange}
        onKeyDown={(event) => {
          // Enter must not submit a half-typed URI.
          if (event.key === 'Enter') event.preventDefault();
        }}
      />
    </Field>
  );
}

function GeneralTab({ form, onChange, onConnectionStringChange, detectedService }: ConnectionFormProps) {
  const ids = {
    path: useId(),
    host: useId(),
    port: useId(),
    auth: useId(),
    user: useId(),
    password: useId(),
    database: useId(),
    keychain: useId(),
  };
  const keychain = (
    <div className="kv-check">
      <input
        id={ids.keychain}
        type="checkbox"
        checked={form.use_keychain}
        onChange={(event) => onChange({ use_keychain: event.target.checked })}
      />
      <div>
        <label htmlFor={ids.keychain} className="kv-check__label">
          Enable keychain
        </label>
        <p className="kv-hint">{KEYCHAIN_NOTE}</p>
      </div>
    </div>
  );

  if (form.db_type === 'sqlite') {
    return (
      <div className="kv-form__section">
        <Field label="File Path" htmlFor={ids.path}>
          <div className="kv-path">
            <TextInput
              id={ids.path}
              aria-label="File Path"
              value={form.host}
              onChange={(host) => onChange({ host })}
              placeholder="/path/to/database.sqlite"
              spellCheck={false}
            />
            <Button
              variant="secondary"
              onClick={() =>
                void pickFile(true).then((path) => {
                  if (path !== null) onChange({ host: path });
                })
              }
            >
              Browse…
            </Button>
          </div>
        </Field>
        {keychain}
      </div>
    );
  }

  return (
    <div className="kv-form__section">
      <UriField value={form.connection_string} dbType={form.db_type} onChange={onConnectionStringChange} />
      {detectedService && (
        <p className="kv-note">{`${ServiceGuides[detectedService].label} requires SSL — enable it under SSH / SSL.`}</p>
      )}
      <div className="kv-divider" data-testid="or-divider">
        <span>OR</span>
      </div>
      <div className="kv-row">
        <Field label="Host" htmlFor={ids.host} className="kv-row__grow">
          <TextInput
            id={ids.host}
            value={form.host}
            onChange={(host) => onChange({ host })}
            placeholder="localhost"
            spellCheck={false}
          />
        </Field>
        <Field label="Port" htmlFor={ids.port} className="kv-row__port">
          <TextInput
            id={ids.port}
            type="number"
            inputMode="numeric"
            value={form.port === null ? '' : String(form.port)}
            onChange={(text) => onChange({ port: portValue(text) })}
            placeholder={serverPlaceholders(form.db_type).port}
          />
        </Field>
      </div>
      <Field label="Authentication" htmlFor={ids.auth}>
        <select id={ids.auth} className="kv-select" disabled value="user-password" onChange={() => {}}>
          <option value="user-password">User &amp; Password</option>
        </select>
      </Field>
      <Field label="User" htmlFor={ids.user}>
        <TextInput
          id={ids.user}
          value={form.username ?? ''}
          onChange={(text) => onChange({ username: orNull(text) })}
          placeholder={serverPlaceholders(form.db_type).user}
          autoComplete="off"
          spellCheck={false}
        />
      </Field>
      <Field label="Password" htmlFor={ids.password}>
        <PasswordInput
          id={ids.password}
          value={form.password ?? ''}
          onChange={(text) => onChange({ password: orNull(text) })}
          autoComplete="new-password"
        />
      </Field>
      <Field label="Database (optional)" htmlFor={ids.database}>
        <TextInput
          id={ids.database}
          aria-label="Database"
          value={form.database ?? ''}
          onChange={(text) => onChange({ database: orNull(text) })}
          placeholder="database"
          spellCheck={false}
        />
      </Field>
      {keychain}
    </div>
  );
}

function TagsTab({ form, onChange, folders, tags }: ConnectionFormProps) {
  const folderOptions = [
    { value: '', label: 'None' },
    ...folders.map((f) => ({ value: f.id, label: folderPathLabel(folders, f.id) })),
  ];
  return (
    <div className="kv-form__section">
      <Field label="Environment">
        <Select
          label="Environment"
          value={form.environment ?? ''}
          options={ENVIRONMENTS}
          onChange={(value) => onChange({ environment: orNull(value) })}
        />
      </Field>
      <Field label="Folder">
        <Select
          label="Folder"
          value={form.folder_id ?? ''}
          options={folderOptions}
          onChange={(value) => onChange({ folder_id: orNull(value) })}
        />
      </Field>
      <TagPicker
        tags={tags}
        selectedIds={form.tag_ids}
        onToggle={(id) =>
          onChange({
            tag_ids: form.tag_ids.includes(id) ? form.tag_ids.filter((t) => t !== id) : [...form.tag_ids, id],
          })
        }
      />
    </div>
  );
}

function SshSection({ form, onChange }: Pick<ConnectionFormProps, 'form' | 'onChange'>) {
  const ids = { host: useId(), port: useId(), user: useId(), secret: useId() };
  const method = sshMethod(form);
  return (
    <div className="kv-form__section">
      <Field label="SSH Host" htmlFor={ids.host}>
        <TextInput
          id={ids.host}
          value={form.ssh_host ?? ''}
          onChange={(text) => onChange({ ssh_host: text })}
          placeholder="bastion.example.com"
          spellCheck={false}
        />
      </Field>
      <div className="kv-row">
        <Field label="SSH Port" htmlFor={ids.port} className="kv-row__port">
          <TextInput
            id={ids.port}
            type="number"
            inputMode="numeric"
            value={form.ssh_port === null ? '' : String(form.ssh_port)}
            onChange={(text) => onChange({ ssh_port: portValue(text) })}
            placeholder="22"
          />
        </Field>
        <Field label="SSH User" htmlFor={ids.user} className="kv-row__grow">
          <TextInput
            id={ids.user}
            value={form.ssh_user ?? ''}
            onChange={(text) => onChange({ ssh_user: text })}
            placeholder="ssh-user"
            autoComplete="off"
            spellCheck={false}
          />
        </Field>
      </div>
      <Field label="Auth Method">
        <Select
          label="Auth Method"
          value={method}
          options={AUTH_OPTIONS}
          onChange={(value) => onChange({ ssh_auth_method: value })}
        />
      </Field>
      {method === 'key' ? (
        <>
          <PathField
            label="Private Key"
            value={form.ssh_private_key}
            placeholder="/path/to/key"
            onChange={(path) => onChange({ ssh_private_key: path })}
          />
          <Field label="Passphrase" htmlFor={ids.secret}>
            <PasswordInput
              id={ids.secret}
              value={form.ssh_passphrase ?? ''}
              onChange={(text) => onChange({ ssh_passphrase: text })}
              autoComplete="new-password"
            />
          </Field>
        </>
      ) : (
        <Field label="SSH Password" htmlFor={ids.secret}>
          <PasswordInput
            id={ids.secret}
            value={form.ssh_password ?? ''}
            onChange={(text) => onChange({ ssh_password: text })}
            autoComplete="new-password"
          />
        </Field>
      )}
    </div>
  );
}

function SslSection({ form, onChange, sslReminder }: Pick<ConnectionFormProps, 'form' | 'onChange' | 'sslReminder'>) {
  const mode = form.ssl_mode ?? 'disable';
  return (
    <div className="kv-form__section">
      {sslReminder}
      <Field label="SSL Mode">
        <Select
          label="SSL Mode"
          value={mode}
          options={SSL_OPTIONS}
          onChange={(value) => onChange({ ssl_mode: value })}
        />
      </Field>
      {mode === 'require' && (
        <p className="kv-warning" role="note">
          <WarningIcon size={14} />
          <span>{REQUIRE_WARNING}</span>
        </p>
      )}
      {(mode === 'verify-ca' || mode === 'verify-full') && (
        <>
          <PathField
            label="CA Certificate"
            value={form.ssl_ca_cert}
            placeholder="/path/to/ca-cert.pem"
            onChange={(path) => onChange({ ssl_ca_cert: path })}
          />
          <PathField
            label="Client Certificate"
            value={form.ssl_client_cert}
            placeholder="/path/to/client-cert.pem"
            onChange={(path) => onChange({ ssl_client_cert: path })}
          />
          <PathField
            label="Client Key"
            value={form.ssl_client_key}
            placeholder="/path/to/client-key.pem"
            onChange={(path) => onChange({ ssl_client_key: path })}
          />
        </>
      )}
    </div>
  );
}

export function ConnectionForm(props: ConnectionFormProps) {
  const { form, onChange } = props;
  const nameId = useId();
  const [tab, setTab] = useState<Tab>('general');
  const [secureTab, setSecureTab] = useState<'ssh' | 'ssl'>('ssh');
  return (
    <div className="kv-form">
      <Field label="Connection Label" htmlFor={nameId}>
        <div className="kv-form__name">
          <TextInput
            id={nameId}
            value={form.name}
            onChange={(name) => onChange({ name })}
            placeholder="My Production Database"
            autoComplete="off"
          />
          <EngineBadge engine={form.db_type} />
        </div>
      </Field>
      <Tabs tabs={TABS} active={tab} onSelect={setTab} label="Connection settings" />
      <div role="tabpanel" className="kv-form__panel">
        {tab === 'general' && <GeneralTab {...props} />}
        {tab === 'tags' && <TagsTab {...props} />}
        {tab === 'ssh-ssl' && (
          <>
            <Tabs
              tabs={[
                { id: 'ssh', label: 'SSH' },
                { id: 'ssl', label: 'SSL' },
              ]}
              active={secureTab}
              onSelect={setSecureTab}
              label="SSH or SSL"
              small
            />
            {secureTab === 'ssh' ? <SshSection form={form} onChange={onChange} /> : <SslSection {...props} />}
          </>
        )}
      </div>
    </div>
  );
}
