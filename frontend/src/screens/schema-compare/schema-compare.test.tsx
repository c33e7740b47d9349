import { afterEach, beforeEach, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../test/ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { connection } from '../../test/fixtures';
import { usePendingChangesStore } from '../../stores/pending-changes-store';
import { useViewerSessionStore } from '../../stores/viewer-session-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';
import { SchemaCompare } from './SchemaCompare';

let fake: FakeTransport;

const item = (object_type: string, name: string, extra: Record<string, unknown> = {}) => ({
  object_type,
  name,
  kind: 'added',
  detail: [],
  sync_sql: [`CREATE ${object_type} ${name};`],
  destructive: false,
  ...extra,
});
const result = (items: unknown[], truncated = false) => ({ items, source_label: 's', target_label: 't', truncated });

beforeEach(() => {
  usePendingChangesStore.getState().reset();
  useViewerTreeStore.getState().reset();
  useViewerTreeStore.setState({ currentSchema: 'app' });
  useConnectionsStore.setState({
    connections: [
      connection('t', 'Target', { db_type: 'mariadb' }),
      connection('p', 'Pg', { db_type: 'postgresql' }),
      connection('m1', 'Mysql one', { db_type: 'mysql' }),
      connection('m2', 'Maria two', { db_type: 'mariadb' }),
      connection('l', 'Lite', { db_type: 'sqlite' }),
    ],
  });
  fake = installFakeTransport({
    get_databases: ['shop', 'crm'],
    get_schemas: ['public'],
    get_connection_password: 'stored-pw',
    db_connect: null,
    db_disconnect: null,
  });
});
afterEach(() => resetTransport());

const options = (name: string) =>
  [...screen.getByRole<HTMLSelectElement>('combobox', { name }).options].map((o) => o.textContent);

it('offers the same family, picks the first source and its first database, and compares against the viewer schema', async () => {
  fake.answer({ compare_schemas: result([]) });
  render(<SchemaCompare connectionId="t" />);
  expect(options('Source connection')).toEqual(['Source connection…', 'Mysql one', 'Maria two']);
  await waitFor(() => expect(screen.getByRole('combobox', { name: 'Source schema' })).toHaveProperty('value', 'shop'));
  expect(fake.callsOf('get_databases')[0]?.args).toEqual({ connectionId: 'm1' });
  expect(options('Target schema')).toEqual(['app']);
  await userEvent.click(screen.getByRole('button', { name: 'Run diff' }));
  expect(await screen.findByText('Schemas are identical — no differences found.')).toBeTruthy();
  expect(fake.callsOf('compare_schemas')[0]?.args).toEqual({
    sourceConnectionId: 'm1',
    sourceSchema: 'shop',
    targetConnectionId: 't',
    targetSchema: 'app',
  });
});

it('opened while the viewer is still connecting, takes the viewer schema once it is known and keeps it', async () => {
  useViewerTreeStore.setState({ currentSchema: null });
  fake.answer({ compare_schemas: result([]) });
  render(<SchemaCompare connectionId="t" />);
  expect(options('Target schema')).toEqual(['public']);
  act(() => useViewerTreeStore.setState({ currentSchema: 'app' }));
  expect(options('Target schema')).toEqual(['app']);
  act(() => useViewerTreeStore.setState({ currentSchema: 'crm' }));
  expect(options('Target schema')).toEqual(['app']);
  await waitFor(() => expect(screen.getByRole('combobox', { name: 'Source schema' })).toHaveProperty('value', 'shop'));
  await userEvent.click(screen.getByRole('button', { name: 'Run diff' }));
  await waitFor(() => expect(fake.callsOf('compare_schemas')[0]?.args).toMatchObject({ targetSchema: 'app' }));
});

it('opens a source that is not open through the connect flow and closes it when the screen is left', async () => {
  useViewerTreeStore.setState({ connectionId: 't' });
  const view = render(<SchemaCompare connectionId="t" />);
  await waitFor(() => expect(screen.getByRole('combobox', { name: 'Source schema' })).toHaveProperty('value', 'shop'));
  const opened = fake.callsOf('db_connect');
  expect(opened).toHaveLength(1);
  expect(opened[0]?.args).toMatchObject({ connectionId: 'm1', config: { db_type: 'mysql', password: 'stored-pw' } });
  // Another source: the first is closed, the new one opened.
  await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Source connection' }), 'Maria two');
  await waitFor(() => expect(fake.callsOf('db_connect')).toHaveLength(2));
  expect(fake.callsOf('db_connect')[1]?.args).toMatchObject({ connectionId: 'm2' });
  expect(fake.callsOf('db_disconnect').map((c) => c.args)).toEqual([{ connectionId: 'm1' }]);
  await waitFor(() => expect(fake.callsOf('get_databases')).toHaveLength(2));
  view.unmount();
  expect(fake.callsOf('db_disconnect').map((c) => c.args)).toEqual([{ connectionId: 'm1' }, { connectionId: 'm2' }]);
});

it('asks for the password of a source kept out of the keychain before opening it', async () => {
  useConnectionsStore.setState({
    connections: [connection('a', 'A'), connection('b', 'Reports', { use_keychain: false })],
  });
  render(<SchemaCompare connectionId="a" />);
  const prompt = await screen.findByRole('dialog', { name: 'Enter password' });
  expect(fake.callsOf('db_connect')).toHaveLength(0);
  expect(prompt.textContent).toContain('“Reports” has keychain disabled.');
  await userEvent.type(screen.getByLabelText('Password'), 'typed');
  await userEvent.click(screen.getByRole('button', { name: 'Connect' }));
  await waitFor(() => expect(fake.callsOf('db_connect')).toHaveLength(1));
  expect(fake.callsOf('db_connect')[0]?.args).toMatchObject({ connectionId: 'b', config: { password: 'typed' } });
  await waitFor(() => expect(fake.callsOf('get_schemas')).toHaveLength(1));
  useConnectionsStore.getState().clearSessionPassword('b');
});

it('with no other connection of the family nothing is chosen and Run diff stays disabled', () => {
  useConnectionsStore.setState({
    connections: [connection('l', 'Lite', { db_type: 'sqlite' }), connection('p', 'Pg')],
  });
  render(<SchemaCompare connectionId="l" />);
  expect(options('Source connection')).toEqual(['Source connection…']);
  expect(screen.getByRole('button', { name: 'Run diff' })).toHaveProperty('disabled', true);
});

it('a failing schema list keeps the provisional "public" and still allows a run', async () => {
  useConnectionsStore.setState({ connections: [connection('a', 'A'), connection('b', 'B')] });
  fake.answer({
    get_schemas: rejectWith('Connection not found'),
    compare_schemas: rejectWith('Source connection failed: not connected (open it in the DB viewer first)'),
  });
  render(<SchemaCompare connectionId="a" />);
  expect((await screen.findByRole('alert')).textContent).toBe('Source connection failed: Connection not found');
  expect(screen.getByRole('combobox', { name: 'Source schema' })).toHaveProperty('value', 'public');
  await userEvent.click(screen.getByRole('button', { name: 'Run diff' }));
  await waitFor(() =>
    expect(screen.getByRole('alert').textContent).toBe(
      'Source connection failed: not connected (open it in the DB viewer first)',
    ),
  );
});

const stageCases = [
  {
    name: 'one safe item',
    items: [item('table', 'a'), item('table', 'b', { destructive: true })],
    button: 'Stage 1 safe item',
    staged: 1,
  },
  {
    name: 'three safe items',
    items: [item('enum', 'e'), item('view', 'v'), item('index', 'a.i'), item('column', 'a.c', { sync_sql: [] })],
    button: 'Stage 3 safe items',
    staged: 3,
  },
  {
    name: 'all destructive',
    items: [item('table', 'x', { destructive: true, kind: 'removed' })],
    button: null,
    staged: 0,
  },
];
for (const c of stageCases) {
  it(`stages only safe statements: ${c.name}`, async () => {
    useConnectionsStore.setState({ connections: [connection('a', 'A'), connection('b', 'B')] });
    fake.answer({ compare_schemas: result(c.items) });
    render(<SchemaCompare connectionId="a" />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Run diff' })).toHaveProperty('disabled', false));
    await userEvent.click(screen.getByRole('button', { name: 'Run diff' }));
    expect(await screen.findByRole('button', { name: /Copy all SQL/ })).toBeTruthy();
    if (c.button === null) {
      expect(screen.queryByRole('button', { name: /^Stage/ })).toBeNull();
      return;
    }
    await userEvent.click(screen.getByRole('button', { name: c.button }));
    const queue = usePendingChangesStore.getState().changesQueue;
    expect(queue).toHaveLength(c.staged);
    expect(queue[0]?.description).toMatch(/^Schema diff: \w+ \S+ \(added\)$/);
    // A PostgreSQL item runs in the viewer's schema, its own transaction's search path.
    expect(queue.map((e) => e.searchPath)).toEqual(Array(c.staged).fill('app'));
  });
}

it('a MariaDB target offers no Stage, says why and keeps Copy all SQL', async () => {
  fake.answer({ compare_schemas: result([item('table', 'a'), item('view', 'v')]) });
  render(<SchemaCompare connectionId="t" />);
  await waitFor(() => expect(screen.getByRole('button', { name: 'Run diff' })).toHaveProperty('disabled', false));
  await userEvent.click(screen.getByRole('button', { name: 'Run diff' }));
  expect(await screen.findByRole('button', { name: /Copy all SQL/ })).toBeTruthy();
  expect(screen.queryByRole('button', { name: /^Stage/ })).toBeNull();
  expect(screen.getByText(/Staging is not offered on MySQL\/MariaDB/)).toBeTruthy();
  expect(usePendingChangesStore.getState().changesQueue).toHaveLength(0);
});

it('groups up to 200 items in fixed order; 201 become one flat list; details show ∅ for empty', async () => {
  useConnectionsStore.setState({ connections: [connection('a', 'A'), connection('b', 'B')] });
  const detailItem = item('column', 't.c', { kind: 'changed', detail: [{ label: 'default', old: '', new: '0' }] });
  fake.answer({ compare_schemas: result([item('view', 'v'), detailItem, item('enum', 'e')], true) });
  const { unmount } = render(<SchemaCompare connectionId="a" />);
  await waitFor(() => expect(screen.getByRole('button', { name: 'Run diff' })).toHaveProperty('disabled', false));
  await userEvent.click(screen.getByRole('button', { name: 'Run diff' }));
  await screen.findByText('enums');
  expect([...document.querySelectorAll('.kv-diff-group__title')].map((h) => h.textContent)).toEqual([
    'enums',
    'columns',
    'views',
  ]);
  expect(screen.getByText(/Snapshot capped at 5,000 objects per side/)).toBeTruthy();
  expect(document.querySelector('.kv-diff-detail')?.textContent).toBe('default: ∅ → 0');
  unmount();

  const sizes = [
    { count: 200, grouped: true },
    { count: 201, grouped: false },
  ];
  for (const size of sizes) {
    fake.answer({ compare_schemas: result(Array.from({ length: size.count }, (_, i) => item('table', `t${i}`))) });
    const view = render(<SchemaCompare connectionId="a" />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Run diff' })).toHaveProperty('disabled', false));
    await userEvent.click(screen.getByRole('button', { name: 'Run diff' }));
    await screen.findByRole('button', { name: /Copy all SQL/ });
    const cards = screen.getAllByTestId('diff-item').length;
    if (size.grouped) expect(cards).toBe(200);
    else expect(cards).toBeLessThan(201);
    expect(screen.queryByText('tables') !== null).toBe(size.grouped);
    view.unmount();
  }
});

it.each([
  {
    name: 'PostgreSQL: the databases',
    target: 'p',
    source: 'p2',
    session: 'chinook_copy',
    want: 'Source: Pg two · crm Target: Pg · chinook_copy',
  },
  {
    name: 'MySQL: the compared databases',
    target: 't',
    source: 'm1',
    session: 'shop',
    want: 'Source: Mysql one · shop Target: Target · app',
  },
])('names both sides before a run: $name', async ({ target, source, session, want }) => {
  useConnectionsStore.setState({
    connections: [
      ...useConnectionsStore.getState().connections,
      connection('p2', 'Pg two', { db_type: 'postgresql', database: 'crm' }),
    ],
  });
  useViewerSessionStore.setState({ session: { connectionId: target, database: session } });
  render(<SchemaCompare connectionId={target} />);
  await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Source connection' }), source);
  await waitFor(() => expect(screen.getByTestId('diff-route').textContent).toBe(want));
});
