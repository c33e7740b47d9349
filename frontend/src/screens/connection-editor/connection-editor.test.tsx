import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../test/ipc';
import type { ConnectionInput, SavedConnection } from '../../ipc';
import { sessionPasswords, useConnectionsStore } from '../../stores/connections-store';
import { useNotificationStore } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { connection, settings } from '../../test/fixtures';
import { formToInput, newConnectionForm, validateConnectionForm } from './connection-form';
import { ConnectionEditor } from './ConnectionEditor';
import { EditConnectionDialog } from './EditConnectionDialog';

const initialConnections = useConnectionsStore.getState();
let fake: FakeTransport;

beforeEach(() => {
  useConnectionsStore.setState(initialConnections, true);
  useSettingsStore.setState({
    settings: settings({ default_ports: { postgresql: 5432, mysql: 3310, sqlite: null, redis: 6379 } }),
  });
  useNotificationStore.setState({ notifications: [] });
  sessionPasswords.clear();
});
afterEach(() => resetTransport());

const toasts = () => useNotificationStore.getState().notifications.map((n) => [n.message, n.type]);
const lastToast = () => toasts().at(-1);

function created(args: unknown): SavedConnection {
  const { input } = args as { input: ConnectionInput };
  return connection('new-id', input.name, {
    db_type: input.db_type,
    host: input.host,
    port: input.port ?? null,
    ssl_mode: input.ssl_mode ?? null,
    use_keychain: input.use_keychain ?? true,
  });
}

describe('validateConnectionForm', () => {
  const valid: ConnectionInput = formToInput({ ...newConnectionForm(null, 5432), name: 'x', host: 'h' });
  const cases: { name: string; patch: Partial<ConnectionInput>; want: string | null }[] = [
    { name: 'valid', patch: {}, want: null },
    {
      name: 'empty name first, before a bad engine',
      patch: { name: '', db_type: 'postgres' },
      want: 'name is required',
    },
    { name: 'name of blanks passes', patch: { name: '   ' }, want: null },
    { name: 'name of 100', patch: { name: 'a'.repeat(100) }, want: null },
    { name: 'name of 101', patch: { name: 'a'.repeat(101) }, want: 'name must be 100 chars or fewer' },
    {
      name: 'engine names are exact',
      patch: { db_type: 'PostgreSQL' },
      want: 'db_type must be one of: postgresql, mysql, mariadb, sqlite, redis',
    },
    { name: 'empty host, sqlite too', patch: { db_type: 'sqlite', host: '', port: null }, want: 'host is required' },
    { name: 'host of 256', patch: { host: 'h'.repeat(256) }, want: 'host must be 255 chars or fewer' },
    { name: 'no port', patch: { port: null }, want: 'port is required for this db_type' },
    { name: 'port 0', patch: { port: 0 }, want: 'port must be an integer between 1 and 65535' },
    { name: 'port 65536', patch: { port: 65536 }, want: 'port must be an integer between 1 and 65535' },
    { name: 'port 5432.5', patch: { port: 5432.5 }, want: 'port must be an integer between 1 and 65535' },
    { name: 'port 65535', patch: { port: 65535 }, want: null },
    { name: 'sqlite needs no port', patch: { db_type: 'sqlite', port: null }, want: null },
    { name: 'user of 101', patch: { username: 'u'.repeat(101) }, want: 'username must be 100 chars or fewer' },
    { name: 'SSH host of 256', patch: { ssh_host: 's'.repeat(256) }, want: 'SSH host must be 255 chars or fewer' },
    { name: 'SSH port 0', patch: { ssh_port: 0 }, want: 'SSH port must be between 1 and 65535' },
    { name: 'SSH user of 101', patch: { ssh_user: 'u'.repeat(101) }, want: 'SSH user must be 100 chars or fewer' },
    {
      name: 'SSL mode outside the list',
      patch: { ssl_mode: 'prefer' },
      want: 'SSL mode must be one of: disable, require, verify-ca, verify-full',
    },
  ];
  for (const c of cases) {
    it(c.name, () => expect(validateConnectionForm({ ...valid, ...c.patch })).toBe(c.want));
  }
});

function renderEditor(prefilled = '') {
  const onSaved = vi.fn();
  const onCancel = vi.fn();
  render(
    <ConnectionEditor
      defaultFolderId="f1"
      prefilledConnectionString={prefilled}
      folders={[]}
      tags={[]}
      onSaved={onSaved}
      onCancel={onCancel}
    />,
  );
  return { onSaved, onCancel };
}

const uriField = () => screen.getByLabelText<HTMLInputElement>('Connection URI');

describe('ConnectionEditor', () => {
  it('a pasted URI fills the form and moves on; saving stores the password in the keychain', async () => {
    fake = installFakeTransport({ create_connection: created, save_connection_password: null });
    const { onSaved } = renderEditor();
    expect(screen.getByTestId('provider-grid')).toBeTruthy();
    await userEvent.click(uriField());
    await userEvent.paste('postgres://alice:p%40ss@db.example.com:6543/sales');
    expect(screen.queryByTestId('provider-grid')).toBeNull();
    expect(screen.getByLabelText<HTMLInputElement>('Host').value).toBe('db.example.com');
    expect(screen.getByLabelText<HTMLInputElement>('Port').value).toBe('6543');
    expect(screen.getByLabelText<HTMLInputElement>('User').value).toBe('alice');
    expect(screen.getByLabelText<HTMLInputElement>('Password', { selector: 'input' }).value).toBe('p@ss');
    expect(screen.getByLabelText<HTMLInputElement>('Database').value).toBe('sales');
    await userEvent.type(screen.getByLabelText('Connection Label'), 'Sales');
    await userEvent.click(screen.getByRole('button', { name: 'Save Connection' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(fake.callsOf('create_connection')[0]?.args).toEqual({
      input: expect.objectContaining({
        name: 'Sales',
        db_type: 'postgresql',
        host: 'db.example.com',
        port: 6543,
        username: 'alice',
        password: 'p@ss',
        database: 'sales',
        folder_id: 'f1',
        use_keychain: true,
        tag_ids: [],
      }) as unknown,
    });
    expect(fake.callsOf('save_connection_password')[0]?.args).toEqual({ connectionId: 'new-id', password: 'p@ss' });
    expect(lastToast()).toEqual(['Connection saved', 'success']);
  });

  it('the URI field hides what it holds like the Password field, and shows it on request', async () => {
    installFakeTransport({});
    renderEditor();
    expect(uriField().type).toBe('password');
    await userEvent.click(uriField());
    await userEvent.paste('postgres://alice:hunter2@db.example.com/sales');
    expect(uriField().type).toBe('password');
    const [showUri] = screen.getAllByRole('button', { name: 'Show password' });
    await userEvent.click(showUri!);
    expect(uriField().type).toBe('text');
    expect(uriField().value).toBe('postgres://alice:hunter2@db.example.com/sales');
  });

  it('a pasted URI keeps its TLS mode and certificate paths', async () => {
    installFakeTransport({});
    renderEditor();
    await userEvent.click(uriField());
    await userEvent.paste(
      'postgresql://u@db.example.com/app?sslmode=verify-full&sslrootcert=/certs/ca.crt&sslcert=/certs/c.crt&sslkey=/certs/c.key',
    );
    await userEvent.click(screen.getByRole('tab', { name: 'SSH / SSL' }));
    await userEvent.click(screen.getByRole('tab', { name: 'SSL' }));
    expect(screen.getByRole('combobox', { name: 'SSL Mode' })).toHaveProperty('value', 'verify-full');
    expect(screen.getByLabelText<HTMLInputElement>('CA Certificate').value).toBe('/certs/ca.crt');
    expect(screen.getByLabelText<HTMLInputElement>('Client Certificate').value).toBe('/certs/c.crt');
    expect(screen.getByLabelText<HTMLInputElement>('Client Key').value).toBe('/certs/c.key');
  });

  it('the MySQL and MariaDB forms suggest a mysql:// URI', async () => {
    for (const engine of ['MySQL', 'MariaDB', 'PostgreSQL']) {
      installFakeTransport({});
      renderEditor();
      await userEvent.click(screen.getByRole('button', { name: engine }));
      expect(uriField().placeholder).toBe(
        engine === 'PostgreSQL'
          ? 'postgresql://user:password@localhost:5432/database'
          : 'mysql://user:password@localhost:3306/database',
      );
      cleanup();
    }
  });

  it('a prefilled sqlite URI lands on the file form without a port', () => {
    installFakeTransport({});
    renderEditor('sqlite:///var/data/app.db');
    expect(screen.getByRole('textbox', { name: 'File Path' })).toHaveProperty('value', '/var/data/app.db');
    expect(screen.queryByLabelText('Port')).toBeNull();
  });

  it('a URI of another scheme stays in the entry step', async () => {
    installFakeTransport({});
    renderEditor();
    await userEvent.click(uriField());
    await userEvent.paste('mongodb://localhost/x');
    expect(screen.getByTestId('provider-grid')).toBeTruthy();
    expect(uriField()).toHaveProperty('value', 'mongodb://localhost/x');
  });

  it('PlanetScale: mysql, the port from the setting, Verify Full, and its guide', async () => {
    fake = installFakeTransport({ create_connection: created, save_connection_password: null });
    renderEditor();
    await userEvent.click(screen.getByRole('button', { name: 'PlanetScale' }));
    expect(screen.getByText('PlanetScale requires SSL with identity verification.')).toBeTruthy();
    expect(screen.getByText('PlanetScale requires SSL — enable it under SSH / SSL.')).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>('Port').value).toBe('3310');
    await userEvent.click(screen.getByRole('button', { name: 'How to connect' }));
    expect(screen.getByText('Vitess caveats')).toBeTruthy();
    await userEvent.click(screen.getByRole('tab', { name: 'SSH / SSL' }));
    await userEvent.click(screen.getByRole('tab', { name: 'SSL' }));
    expect(screen.getByRole('combobox', { name: 'SSL Mode' })).toHaveProperty('value', 'verify-full');
    expect(screen.getByLabelText('CA Certificate')).toBeTruthy();
  });

  it('refuses to save or test a nameless form, and a PostgreSQL port 0', async () => {
    fake = installFakeTransport({});
    renderEditor();
    await userEvent.click(screen.getByRole('button', { name: 'PostgreSQL' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save Connection' }));
    await userEvent.click(screen.getByRole('button', { name: 'Test Connection' }));
    expect(toasts()).toEqual([
      ['name is required', 'error'],
      ['name is required', 'error'],
    ]);
    await userEvent.type(screen.getByLabelText('Connection Label'), 'n');
    await userEvent.type(screen.getByLabelText('Host'), 'h');
    await userEvent.clear(screen.getByLabelText('Port'));
    await userEvent.type(screen.getByLabelText('Port'), '0');
    await userEvent.click(screen.getByRole('button', { name: 'Save Connection' }));
    expect(lastToast()).toEqual(['port must be an integer between 1 and 65535', 'error']);
    expect(fake.calls).toHaveLength(0);
  });

  it('saves SQLite without a port; keychain off deletes rather than stores the password', async () => {
    fake = installFakeTransport({ create_connection: created, delete_connection_password: null });
    const { onSaved } = renderEditor();
    await userEvent.click(screen.getByRole('button', { name: 'SQLite' }));
    await userEvent.type(screen.getByLabelText('Connection Label'), 'Local');
    await userEvent.type(screen.getByRole('textbox', { name: 'File Path' }), '/tmp/a.db');
    await userEvent.click(screen.getByRole('checkbox', { name: 'Enable keychain' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save Connection' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(fake.callsOf('create_connection')[0]?.args).toMatchObject({
      input: { db_type: 'sqlite', host: '/tmp/a.db', port: null, use_keychain: false },
    });
    expect(fake.callsOf('save_connection_password')).toHaveLength(0);
    expect(fake.callsOf('delete_connection_password')).toHaveLength(1);
  });

  it('a failing secret store reports the failure and stays on the form', async () => {
    fake = installFakeTransport({
      create_connection: created,
      save_connection_password: rejectWith('keychain locked or protected data unavailable'),
    });
    const { onSaved } = renderEditor('mysql://root:pw@127.0.0.1/shop');
    await userEvent.type(screen.getByLabelText('Connection Label'), 'Shop');
    await userEvent.click(screen.getByRole('button', { name: 'Save Connection' }));
    await waitFor(() =>
      expect(lastToast()).toEqual([
        'Failed to save connection: keychain locked or protected data unavailable',
        'error',
      ]),
    );
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Save Connection' })).toHaveProperty('disabled', false);

    // The record exists already: the retry updates it rather than making a second one.
    fake.answer({
      save_connection_password: null,
      update_connection: (a: unknown) => created(a),
      get_connections: [],
      get_folders: [],
      get_tags: [],
      get_settings: settings(),
      get_recent_connections: [],
    });
    await userEvent.click(screen.getByRole('button', { name: 'Save Connection' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(fake.callsOf('create_connection')).toHaveLength(1);
    expect(fake.callsOf('update_connection')[0]?.args).toMatchObject({
      id: 'new-id',
      input: { name: 'Shop', password: 'pw' },
    });
    expect(fake.callsOf('save_connection_password').at(-1)?.args).toEqual({ connectionId: 'new-id', password: 'pw' });
  });

  it('tests with the typed secrets and reports each kind of answer', async () => {
    fake = installFakeTransport({ test_connection: { ok: true, error: null, server_version: '16', latency_ms: 3 } });
    renderEditor('postgresql://u:pw@h/db');
    await userEvent.type(screen.getByLabelText('Connection Label'), 'T');
    await userEvent.click(screen.getByRole('tab', { name: 'SSH / SSL' }));
    await userEvent.type(screen.getByLabelText('SSH Host'), 'bastion');
    await userEvent.type(screen.getByLabelText('SSH Password'), 'sshpw');
    await userEvent.click(screen.getByRole('tab', { name: 'SSL' }));
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'SSL Mode' }), 'require');
    expect(screen.getByText(/Require mode is vulnerable/)).toBeTruthy();
    const button = screen.getByRole('button', { name: 'Test Connection' });
    await userEvent.click(button);
    await waitFor(() => expect(lastToast()).toEqual(['Connection successful', 'success']));
    expect(fake.callsOf('test_connection')[0]?.args).toEqual({
      config: {
        db_type: 'postgresql',
        host: 'h',
        port: 5432,
        username: 'u',
        password: 'pw',
        database: 'db',
        ssl_mode: 'require',
        ssl_ca_path: null,
        ssl_cert_path: null,
        ssl_key_path: null,
        ssh_host: 'bastion',
        ssh_port: null,
        ssh_user: null,
        ssh_auth_method: null,
        ssh_private_key_path: null,
        ssh_password: 'sshpw',
        ssh_passphrase: null,
      },
    });
    fake.answer({ test_connection: { ok: false, error: null, server_version: null, latency_ms: null } });
    await userEvent.click(button);
    await waitFor(() => expect(lastToast()).toEqual(['Connection failed', 'error']));
    fake.answer({ test_connection: rejectWith('Command test_connection not found') });
    await userEvent.click(button);
    await waitFor(() =>
      expect(lastToast()).toEqual(['Connection test failed: Command test_connection not found', 'error']),
    );
  });
});

describe('EditConnectionDialog', () => {
  const saved = connection('c1', 'Prod', {
    host: 'db.abc.supabase.co',
    username: 'postgres',
    database: 'postgres',
    ssl_mode: 'require',
    ssh_host: 'bastion',
    ssh_port: 2222,
    ssh_user: 'ops',
    ssh_auth_method: 'password',
    ssh_private_key_path: null,
  });

  function renderDialog(record: SavedConnection = saved) {
    useConnectionsStore.setState({ connections: [record] });
    const onClose = vi.fn();
    const onSaved = vi.fn();
    render(<EditConnectionDialog connection={record} open onClose={onClose} onSaved={onSaved} />);
    return { onClose, onSaved };
  }

  const reload = {
    get_connections: [],
    get_folders: [],
    get_tags: [],
    get_settings: settings(),
    get_recent_connections: [],
  };
  const updated = (args: unknown) => ({ ...saved, ...(args as { input: object }).input, id: 'c1', created_at: '' });

  it('saves unchanged settings and keeps the stored secrets', async () => {
    fake = installFakeTransport({ ...reload, update_connection: updated });
    const { onClose, onSaved } = renderDialog();
    expect(screen.getByText('Supabase requires SSL — enable it under SSH / SSL.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(fake.callsOf('update_connection')[0]?.args).toMatchObject({
      id: 'c1',
      input: {
        ssl_mode: 'require',
        use_keychain: true,
        ssh_host: 'bastion',
        ssh_auth_method: 'password',
        password: null,
      },
    });
    const secretCalls = fake.calls.filter((c) => /password|passphrase/.test(c.cmd));
    expect(secretCalls).toEqual([]);
    expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ id: 'c1' }));
    expect(lastToast()).toEqual(['Connection updated', 'success']);
  });

  it('unticking the keychain deletes the stored password; switching SSH to a key deletes the SSH password', async () => {
    fake = installFakeTransport({
      ...reload,
      update_connection: updated,
      delete_connection_password: null,
      delete_connection_ssh_password: null,
      save_connection_ssh_passphrase: null,
    });
    const { onClose } = renderDialog();
    await userEvent.click(screen.getByRole('checkbox', { name: 'Enable keychain' }));
    await userEvent.click(screen.getByRole('tab', { name: 'SSH / SSL' }));
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Auth Method' }), 'key');
    await userEvent.type(screen.getByLabelText('Private Key'), '/keys/id_ed25519');
    await userEvent.type(screen.getByLabelText('Passphrase'), 'phrase');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(fake.calls.filter((c) => /password|passphrase/.test(c.cmd)).map((c) => [c.cmd, c.args])).toEqual([
      ['delete_connection_password', { connectionId: 'c1' }],
      ['save_connection_ssh_passphrase', { connectionId: 'c1', passphrase: 'phrase' }],
      ['delete_connection_ssh_password', { connectionId: 'c1' }],
    ]);
  });

  it('clearing the SSH host deletes both SSH secrets', async () => {
    fake = installFakeTransport({
      ...reload,
      update_connection: updated,
      delete_connection_ssh_password: null,
      delete_connection_ssh_passphrase: null,
    });
    const { onClose } = renderDialog();
    await userEvent.click(screen.getByRole('tab', { name: 'SSH / SSL' }));
    await userEvent.clear(screen.getByLabelText('SSH Host'));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(fake.callsOf('update_connection')[0]?.args).toMatchObject({ input: { ssh_host: '' } });
    expect(fake.calls.filter((c) => c.cmd.startsWith('delete_connection_ssh')).map((c) => c.cmd)).toEqual([
      'delete_connection_ssh_password',
      'delete_connection_ssh_passphrase',
    ]);
  });

  it('a secret that fails to store is an error, not "Connection updated", and the dialog stays', async () => {
    fake = installFakeTransport({
      ...reload,
      update_connection: updated,
      save_connection_password: rejectWith('keyring error: no such collection'),
    });
    const { onClose, onSaved } = renderDialog();
    await userEvent.type(screen.getByLabelText('Password', { selector: 'input' }), 'newpw');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(lastToast()).toEqual(['Failed to update: keyring error: no such collection', 'error']));
    expect(toasts().map((t) => t[0])).not.toContain('Connection updated');
    expect(onClose).not.toHaveBeenCalled();
    expect(onSaved).not.toHaveBeenCalled();
  });

  it('a failed update says so and stores no secret; a blank name does nothing', async () => {
    fake = installFakeTransport({
      update_connection: rejectWith('name is required and must be 100 chars or fewer'),
      save_connection_password: null,
    });
    const { onClose } = renderDialog();
    await userEvent.type(screen.getByLabelText('Password', { selector: 'input' }), 'x');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(lastToast()).toEqual(['Failed to update: name is required and must be 100 chars or fewer', 'error']),
    );
    expect(fake.callsOf('save_connection_password')).toHaveLength(0);
    const name = screen.getByLabelText('Connection Label');
    await userEvent.clear(name);
    await userEvent.type(name, '   ');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(fake.callsOf('update_connection')).toHaveLength(1);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('tests with the stored password and SSH password and the SSH settings of the form', async () => {
    fake = installFakeTransport({
      get_connection_password: 'stored-db',
      get_connection_ssh_password: 'stored-ssh',
      test_connection: { ok: false, error: 'Connection failed: timeout', server_version: null, latency_ms: null },
    });
    renderDialog();
    const dialog = screen.getByRole('dialog', { name: 'Edit Connection' });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Test' }));
    await waitFor(() => expect(lastToast()).toEqual(['Connection failed: timeout', 'error']));
    expect(fake.callsOf('test_connection')[0]?.args).toMatchObject({
      config: {
        host: 'db.abc.supabase.co',
        password: 'stored-db',
        ssl_mode: 'require',
        ssh_host: 'bastion',
        ssh_port: 2222,
        ssh_user: 'ops',
        ssh_auth_method: 'password',
        ssh_password: 'stored-ssh',
        ssh_passphrase: null,
      },
    });
  });

  it('a failing secret read is reported and nothing is tested', async () => {
    fake = installFakeTransport({
      get_connection_password: rejectWith('keychain locked or protected data unavailable'),
      test_connection: null,
    });
    renderDialog();
    await userEvent.click(screen.getByRole('button', { name: 'Test' }));
    await waitFor(() =>
      expect(lastToast()).toEqual(['Test failed: keychain locked or protected data unavailable', 'error']),
    );
    expect(fake.callsOf('test_connection')).toHaveLength(0);
  });

  it('Escape in the inline tag creator closes the creator, not the dialog; a pasted URI fills the fields', async () => {
    installFakeTransport({});
    const { onClose } = renderDialog();
    await userEvent.click(screen.getByRole('tab', { name: 'Tags & Env' }));
    await userEvent.click(screen.getByRole('button', { name: 'Create first tag' }));
    await userEvent.type(screen.getByPlaceholderText('Tag name'), 'x{Escape}');
    expect(screen.queryByPlaceholderText('Tag name')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('tab', { name: 'General' }));
    await userEvent.click(uriField());
    await userEvent.paste('postgres://neo:pw@ep-x.eu-central-1.aws.neon.tech/app');
    expect(screen.getByLabelText<HTMLInputElement>('Host').value).toBe('ep-x.eu-central-1.aws.neon.tech');
    expect(screen.getByText('NeonDB requires SSL — enable it under SSH / SSL.')).toBeTruthy();
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
