import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createFakeTransport, rejectWith, type FakeTransport } from '../test/fake-transport';
import { setTransport } from '../ipc/transport';
import type { ConnectionInput } from '../ipc';
import { MOVE_INTO_OWN_SUBTREE_TEXT, sessionPasswords, useConnectionsStore } from './connections-store';
import { connection, folder, settings, tag } from '../test/fixtures';

const initial = useConnectionsStore.getState();
let fake: FakeTransport;

function install(table: Record<string, unknown>) {
  fake = createFakeTransport(table);
  setTransport(fake);
}

const names = () => useConnectionsStore.getState().connections.map((c) => c.name);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  useConnectionsStore.setState(initial, true);
  sessionPasswords.clear();
});
afterEach(() => setTransport(undefined));

function input(extra: Partial<ConnectionInput> = {}): ConnectionInput {
  return { name: 'New', db_type: 'postgresql', host: 'db', tag_ids: [], ...extra };
}

describe('loadAll', () => {
  it('lists favourites first, each group in backend order, then loads tag order and recent', async () => {
    const list = [
      connection('1', 'alpha'),
      connection('2', 'bravo', { favorite: true }),
      connection('3', 'charlie'),
      connection('4', 'delta', { favorite: true }),
      connection('5', 'echo'),
    ];
    install({
      get_connections: list,
      get_folders: [folder('f', 'F')],
      get_tags: [tag('t1', 'a'), tag('t2', 'b')],
      get_settings: settings({ tag_order: '["t2","t1"]' }),
      get_recent_connections: [
        { connection_id: '3', opened_at: 'x' },
        { connection_id: 'gone', opened_at: 'x' },
        { connection_id: '1', opened_at: 'x' },
      ],
    });
    await useConnectionsStore.getState().loadAll();
    await flush();
    const s = useConnectionsStore.getState();
    expect(names()).toEqual(['bravo', 'delta', 'alpha', 'charlie', 'echo']);
    expect(s.folders).toHaveLength(1);
    expect(s.tagOrder).toEqual(['t2', 't1']);
    expect(s.recent.map((c) => c.id)).toEqual(['3', '1']);
    expect(fake.callsOf('get_recent_connections')[0]?.args).toEqual({ limit: 8 });
    expect(s.loading).toBe(false);
    expect(s.error).toBeNull();
  });

  it('keeps the error text and the old lists when one of the three fails, and clears it on retry', async () => {
    useConnectionsStore.setState({ connections: [connection('old', 'old')] });
    install({
      get_connections: [],
      get_folders: rejectWith('poisoned lock: another task failed inside'),
      get_tags: [],
    });
    await useConnectionsStore.getState().loadAll();
    expect(useConnectionsStore.getState().error).toBe('poisoned lock: another task failed inside');
    expect(names()).toEqual(['old']);
    expect(fake.callsOf('get_settings')).toHaveLength(0);

    fake.answer({ get_folders: [], get_settings: settings(), get_recent_connections: [] });
    const retry = useConnectionsStore.getState().loadAll();
    expect(useConnectionsStore.getState().error).toBeNull();
    expect(useConnectionsStore.getState().loading).toBe(true);
    await retry;
    expect(useConnectionsStore.getState().error).toBeNull();
    expect(names()).toEqual([]);
  });

  it('ignores a broken tag order and a failing recent list', async () => {
    useConnectionsStore.setState({ tagOrder: ['keep'] });
    install({
      get_connections: [connection('1', 'a')],
      get_folders: [],
      get_tags: [],
      get_settings: settings({ tag_order: '{not json' }),
      get_recent_connections: rejectWith('boom'),
    });
    await useConnectionsStore.getState().loadAll();
    await flush();
    expect(useConnectionsStore.getState().tagOrder).toEqual(['keep']);
    expect(useConnectionsStore.getState().error).toBeNull();
  });

  it('keeps at most 8 recent records', async () => {
    const list = Array.from({ length: 10 }, (_, i) => connection(`c${i}`, `n${i}`));
    useConnectionsStore.setState({ connections: list });
    install({ get_recent_connections: list.map((c) => ({ connection_id: c.id, opened_at: 'x' })) });
    await useConnectionsStore.getState().loadRecent();
    expect(useConnectionsStore.getState().recent).toHaveLength(8);
  });
});

describe('createConnection', () => {
  const cases: {
    name: string;
    input: Partial<ConnectionInput>;
    sent: string[];
  }[] = [
    { name: 'keychain with password', input: { password: 'pw' }, sent: ['save_connection_password'] },
    { name: 'keychain without password sends nothing', input: { password: '' }, sent: [] },
    {
      name: 'session-only deletes any stored password',
      input: { use_keychain: false, password: 'pw' },
      sent: ['delete_connection_password'],
    },
    {
      name: 'ssh without method stores the ssh password',
      input: { ssh_host: 'bastion', ssh_password: 'sp' },
      sent: ['save_connection_ssh_password'],
    },
    {
      name: 'ssh key stores only the passphrase',
      input: { ssh_host: 'bastion', ssh_auth_method: 'key', ssh_password: 'sp', ssh_passphrase: 'pp' },
      sent: ['save_connection_ssh_passphrase'],
    },
    {
      name: 'ssh secrets need an ssh host',
      input: { ssh_host: '', ssh_password: 'sp', ssh_passphrase: 'pp' },
      sent: [],
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      install({
        create_connection: connection('new', 'New'),
        save_connection_password: null,
        delete_connection_password: rejectWith('No entry'),
        save_connection_ssh_password: null,
        save_connection_ssh_passphrase: null,
      });
      const created = await useConnectionsStore.getState().createConnection(input(c.input));
      expect(created.id).toBe('new');
      expect(fake.calls.slice(1).map((call) => call.cmd)).toEqual(c.sent);
      for (const call of fake.calls.slice(1)) expect(call.args.connectionId).toBe('new');
      expect(names()).toEqual(['New']);
    });
  }

  it('keeps a created record listed when storing its password fails', async () => {
    install({
      create_connection: connection('new', 'New'),
      save_connection_password: rejectWith('Secret Service unavailable'),
    });
    await expect(useConnectionsStore.getState().createConnection(input({ password: 'pw' }))).rejects.toBe(
      'Secret Service unavailable',
    );
    expect(names()).toEqual(['New']);
  });

  it('lists nothing when the create itself fails', async () => {
    install({ create_connection: rejectWith('name is required and must be 100 chars or fewer') });
    await expect(useConnectionsStore.getState().createConnection(input())).rejects.toBe(
      'name is required and must be 100 chars or fewer',
    );
    expect(names()).toEqual([]);
  });
});

describe('connections', () => {
  it('duplicates without secrets and with " (copy)"', async () => {
    useConnectionsStore.setState({
      connections: [connection('src', 'Prod', { tag_ids: ['t'], use_keychain: false, ssh_host: 'b', ssh_user: 'u' })],
    });
    install({ create_connection: connection('dup', 'Prod (copy)'), delete_connection_password: null });
    await useConnectionsStore.getState().duplicateConnection('src');
    const sent = fake.callsOf('create_connection')[0]?.args.input as ConnectionInput;
    expect(sent.name).toBe('Prod (copy)');
    expect(sent.password).toBeNull();
    expect(sent.ssh_password).toBeUndefined();
    expect(sent.ssh_passphrase).toBeUndefined();
    expect(sent.tag_ids).toEqual(['t']);
    expect(sent.use_keychain).toBe(false);
    expect(sent.ssh_user).toBe('u');
    await expect(useConnectionsStore.getState().duplicateConnection('nope')).rejects.toBe('Connection not found');
  });

  it('deletes the record, its stored and its session password', async () => {
    useConnectionsStore.setState({ connections: [connection('a', 'A'), connection('b', 'B')] });
    sessionPasswords.set('a', 'pw');
    install({ delete_connection: null, delete_connection_password: rejectWith('No entry') });
    await useConnectionsStore.getState().deleteConnection('a');
    expect(names()).toEqual(['B']);
    expect(sessionPasswords.has('a')).toBe(false);
  });

  it('takes a deleted connection off the recent strip', async () => {
    const a = connection('a', 'A');
    const b = connection('b', 'B');
    useConnectionsStore.setState({ connections: [a, b], recent: [a, b] });
    install({ delete_connection: null, delete_connection_password: null });
    await useConnectionsStore.getState().deleteConnection('a');
    expect(useConnectionsStore.getState().recent.map((c) => c.id)).toEqual(['b']);
  });

  it('changes nothing when the delete fails', async () => {
    useConnectionsStore.setState({ connections: [connection('a', 'A')] });
    install({ delete_connection: rejectWith('locked') });
    await expect(useConnectionsStore.getState().deleteConnection('a')).rejects.toBe('locked');
    expect(names()).toEqual(['A']);
    expect(fake.callsOf('delete_connection_password')).toHaveLength(0);
  });

  it('flips a favourite at once and puts the star back when the backend refuses', async () => {
    useConnectionsStore.setState({ connections: [connection('a', 'A'), connection('b', 'B')] });
    let refuse: (reason: string) => void = () => {};
    install({ set_connection_favorite: () => new Promise((_, reject) => (refuse = reject)) });
    const pending = useConnectionsStore.getState().toggleFavorite('a');
    expect(useConnectionsStore.getState().connections[0]?.favorite).toBe(true);
    // Another action meanwhile: undoing the star must not undo it.
    useConnectionsStore.setState((s) => ({ connections: [...s.connections, connection('c', 'C')] }));
    await flush();
    refuse('database is locked');
    await expect(pending).rejects.toBe('database is locked');
    expect(useConnectionsStore.getState().connections.map((c) => [c.id, c.favorite])).toEqual([
      ['a', false],
      ['b', false],
      ['c', false],
    ]);
    expect(fake.callsOf('set_connection_favorite')[0]?.args).toEqual({ connectionId: 'a', favorite: true });
  });

  it('sends favorite false for an id it does not hold', async () => {
    install({ set_connection_favorite: null });
    await useConnectionsStore.getState().toggleFavorite('nope');
    expect(fake.callsOf('set_connection_favorite')[0]?.args).toEqual({ connectionId: 'nope', favorite: false });
  });
});

describe('moves', () => {
  it('moves with the stored fields and keeps use_keychain false', async () => {
    useConnectionsStore.setState({ connections: [connection('a', 'A', { use_keychain: false, tag_ids: ['t'] })] });
    install({ update_connection: connection('a', 'A') });
    await useConnectionsStore.getState().moveConnection('a', 'f1');
    const args = fake.callsOf('update_connection')[0]?.args as { id: string; input: ConnectionInput };
    expect(args.id).toBe('a');
    expect(args.input).toMatchObject({ folder_id: 'f1', use_keychain: false, tag_ids: ['t'], name: 'A', port: 5432 });
    expect(args.input).not.toHaveProperty('password');
    expect(useConnectionsStore.getState().connections[0]?.folder_id).toBe('f1');
  });

  it('sends nothing when the connection is already in that folder', async () => {
    useConnectionsStore.setState({ connections: [connection('a', 'A', { folder_id: 'f1' })] });
    install({});
    await useConnectionsStore.getState().moveConnection('a', 'f1');
    await useConnectionsStore.getState().moveConnection('missing', 'f1');
    expect(fake.calls).toEqual([]);
  });

  it('reloads from the backend when a move fails', async () => {
    useConnectionsStore.setState({ connections: [connection('a', 'A')] });
    install({
      update_connection: rejectWith('FOREIGN KEY constraint failed'),
      get_connections: [connection('a', 'A'), connection('b', 'made meanwhile')],
      get_folders: [],
      get_tags: [],
      get_settings: settings(),
      get_recent_connections: [],
    });
    await expect(useConnectionsStore.getState().moveConnection('a', 'f1')).rejects.toBe(
      'FOREIGN KEY constraint failed',
    );
    expect(names()).toEqual(['A', 'made meanwhile']);
    expect(useConnectionsStore.getState().connections[0]?.folder_id).toBeNull();
  });

  it('moves a selection one at a time and updates both lists', async () => {
    useConnectionsStore.setState({
      connections: [connection('c1', 'C1'), connection('c2', 'C2')],
      folders: [folder('f1', 'F1', null, ['t']), folder('target', 'Target')],
    });
    install({ update_connection: connection('x', 'x'), update_folder: folder('f1', 'F1', 'target') });
    await useConnectionsStore.getState().moveSelectionToFolder(['c1', 'f1', 'unknown', 'c2'], 'target');
    expect(fake.calls.map((c) => c.cmd)).toEqual(['update_connection', 'update_connection', 'update_folder']);
    expect(fake.callsOf('update_folder')[0]?.args).toEqual({
      id: 'f1',
      input: { name: 'F1', tag_ids: ['t'], parent_id: 'target' },
    });
    const s = useConnectionsStore.getState();
    expect(s.connections.map((c) => c.folder_id)).toEqual(['target', 'target']);
    expect(s.folders.find((f) => f.id === 'f1')?.parent_id).toBe('target');
  });

  it('refuses to move a folder into its own subtree before sending anything', async () => {
    useConnectionsStore.setState({ folders: [folder('p', 'P'), folder('child', 'Child', 'p')] });
    install({});
    for (const target of ['p', 'child']) {
      await expect(useConnectionsStore.getState().moveSelectionToFolder(['p'], target)).rejects.toBe(
        MOVE_INTO_OWN_SUBTREE_TEXT,
      );
    }
    expect(fake.calls).toEqual([]);
    // The backend's update_folder refuses a cycle with the very same text.
    expect(MOVE_INTO_OWN_SUBTREE_TEXT).toBe('A folder cannot be moved into itself or one of its subfolders');
  });
});

describe('folders and tags', () => {
  it('deleting a folder moves its connections and subfolders to its parent', async () => {
    useConnectionsStore.setState({
      folders: [folder('top', 'Top'), folder('mid', 'Mid', 'top'), folder('sub', 'Sub', 'mid')],
      connections: [
        connection('a', 'A', { folder_id: 'mid' }),
        connection('b', 'B', { folder_id: 'mid' }),
        connection('c', 'C'),
      ],
    });
    install({ delete_folder: null });
    await useConnectionsStore.getState().deleteFolder('mid');
    const s = useConnectionsStore.getState();
    expect(s.folders.map((f) => [f.id, f.parent_id])).toEqual([
      ['top', null],
      ['sub', 'top'],
    ]);
    expect(s.connections.map((c) => c.folder_id)).toEqual(['top', 'top', null]);
  });

  it('deleting a tag clears it from every chip', async () => {
    useConnectionsStore.setState({
      tags: [tag('t1', 'a'), tag('t2', 'b')],
      tagOrder: ['t1', 't2'],
      connections: [connection('a', 'A', { tag_ids: ['t1', 't2'] })],
      folders: [folder('f', 'F', null, ['t1'])],
    });
    install({ delete_tag: null });
    await useConnectionsStore.getState().deleteTag('t1');
    const s = useConnectionsStore.getState();
    expect(s.tags.map((t) => t.id)).toEqual(['t2']);
    expect(s.connections[0]?.tag_ids).toEqual(['t2']);
    expect(s.folders[0]?.tag_ids).toEqual([]);
    expect(s.tagOrder).toEqual(['t1', 't2']);
  });

  it('appends and replaces records from the answers, and keeps lists on failure', async () => {
    install({
      create_folder: folder('f', 'New'),
      update_folder: folder('f', 'Renamed'),
      create_tag: tag('t', 'x'),
      update_tag: rejectWith('UNIQUE constraint failed: tags.name'),
    });
    await useConnectionsStore.getState().createFolder({ name: 'New' });
    await useConnectionsStore.getState().updateFolder('f', { name: 'Renamed' });
    await useConnectionsStore.getState().createTag({ name: 'x', color: '#8b5cf6' });
    await expect(useConnectionsStore.getState().updateTag('t', { name: 'y', color: '#8b5cf6' })).rejects.toBe(
      'UNIQUE constraint failed: tags.name',
    );
    const s = useConnectionsStore.getState();
    expect(s.folders.map((f) => f.name)).toEqual(['Renamed']);
    expect(s.tags.map((t) => t.name)).toEqual(['x']);
  });

  it('stores the tag order as compact JSON and keeps it on failure', async () => {
    install({ update_setting: null });
    await useConnectionsStore.getState().setTagOrder(['b', 'a']);
    expect(fake.calls[0]?.args).toEqual({ key: 'tag_order', value: '["b","a"]' });
    expect(useConnectionsStore.getState().tagOrder).toEqual(['b', 'a']);
    fake.answer({ update_setting: rejectWith('disk full') });
    await expect(useConnectionsStore.getState().setTagOrder(['a'])).rejects.toBe('disk full');
    expect(useConnectionsStore.getState().tagOrder).toEqual(['b', 'a']);
  });

  it('adds a tag to every listed item once', async () => {
    useConnectionsStore.setState({
      connections: [connection('a', 'A', { tag_ids: ['t'] }), connection('b', 'B')],
      folders: [folder('f', 'F')],
    });
    install({ add_folder_tags: null, add_connection_tags: null });
    await useConnectionsStore.getState().addTagToItems('t', ['f'], ['a', 'b']);
    const s = useConnectionsStore.getState();
    expect(s.connections.map((c) => c.tag_ids)).toEqual([['t'], ['t']]);
    expect(s.folders[0]?.tag_ids).toEqual(['t']);
    expect(fake.callsOf('add_connection_tags').map((c) => c.args)).toEqual([
      { connectionId: 'a', tagIds: ['t'] },
      { connectionId: 'b', tagIds: ['t'] },
    ]);
  });
});

describe('passwords', () => {
  it('answers a session-only password from memory without the backend', async () => {
    useConnectionsStore.setState({
      connections: [connection('s', 'S', { use_keychain: false }), connection('k', 'K')],
    });
    install({ get_connection_password: 'from-keychain', save_connection_password: null });
    const store = useConnectionsStore.getState();
    expect(await store.getConnectionPassword('s')).toBeNull();
    store.setSessionPassword('s', 'typed');
    expect(await store.getConnectionPassword('s')).toBe('typed');
    expect(fake.calls).toEqual([]);
    expect(await store.getConnectionPassword('k')).toBe('from-keychain');
    expect(await store.getConnectionPassword('unknown')).toBe('from-keychain');
    await store.cachePassword('s', 'again');
    expect(sessionPasswords.get('s')).toBe('again');
    await store.cachePassword('k', 'stored');
    expect(fake.callsOf('save_connection_password')[0]?.args).toEqual({ connectionId: 'k', password: 'stored' });
  });
});
