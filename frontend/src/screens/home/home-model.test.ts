import { describe, expect, it } from 'vitest';
import { connection, folder, tag } from '../../test/fixtures';
import {
  filterConnections,
  folderCountText,
  gridContent,
  quickTestConfig,
  selectAllIds,
  showsRecentStrip,
  testOutcome,
  type HomeFilters,
} from './home-model';

const none: HomeFilters = {
  searchQuery: '',
  activeFolderId: null,
  activeTagIds: [],
  activeDbTypes: [],
  activeEnvironment: null,
};

// Work ─ Reports (nested); Home at the top level.
const folders = [folder('work', 'Work'), folder('reports', 'Reports', 'work'), folder('home', 'Home', null, ['t-eu'])];
const tags = [tag('t-prod', 'prod'), tag('t-eu', 'europe')];
const library = [
  connection('orders', 'Orders', { host: 'db.example.com', environment: 'production', tag_ids: ['t-prod'] }),
  connection('cache', 'Cache', { db_type: 'redis', host: 'cache.local', folder_id: 'work', tag_ids: ['t-eu'] }),
  connection('sales', 'Sales', {
    db_type: 'mysql',
    host: 'mysql.internal',
    folder_id: 'reports',
    tag_ids: ['t-prod', 'gone'],
  }),
  connection('notes', 'Notes', { db_type: 'sqlite', host: '/data/notes.db', environment: 'staging' }),
];

describe('filterConnections', () => {
  const cases: { name: string; f: Partial<HomeFilters>; want: string[] }[] = [
    { name: 'nothing set keeps all', f: {}, want: ['orders', 'cache', 'sales', 'notes'] },
    { name: 'engine filter', f: { activeDbTypes: ['redis', 'sqlite'] }, want: ['cache', 'notes'] },
    { name: 'tag filter keeps any of the tags', f: { activeTagIds: ['t-eu', 'nope'] }, want: ['cache'] },
    { name: 'environment "none" keeps those without one', f: { activeEnvironment: 'none' }, want: ['cache', 'sales'] },
    { name: 'one environment', f: { activeEnvironment: 'staging' }, want: ['notes'] },
    { name: 'search matches host, trimmed and any case', f: { searchQuery: '  MYSQL.int ' }, want: ['sales'] },
    { name: 'search matches the engine', f: { searchQuery: 'redis' }, want: ['cache'] },
    { name: 'search matches tag names', f: { searchQuery: 'europe' }, want: ['cache'] },
    { name: 'search does not match folder names', f: { searchQuery: 'reports' }, want: [] },
    { name: 'an active folder alone keeps its subtree', f: { activeFolderId: 'work' }, want: ['cache', 'sales'] },
    {
      name: 'an active folder under a filter narrows nothing',
      f: { activeFolderId: 'work', activeTagIds: ['t-prod'] },
      want: ['orders', 'sales'],
    },
    {
      name: 'a search of only blanks is no search: the active folder keeps its subtree',
      f: { activeFolderId: 'work', searchQuery: ' \t ' },
      want: ['cache', 'sales'],
    },
    {
      name: 'a folder that does not exist narrows nothing',
      f: { activeFolderId: 'deleted' },
      want: ['orders', 'cache', 'sales', 'notes'],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(filterConnections(library, tags, folders, { ...none, ...c.f }).map((x) => x.id)).toEqual(c.want);
    });
  }
});

describe('gridContent', () => {
  const ids = (g: ReturnType<typeof gridContent>) => [...g.folders.map((f) => f.id), ...g.connections.map((c) => c.id)];

  it('at the root lists the top-level folders, then the root connections', () => {
    expect(ids(gridContent(library, folders, tags, none))).toEqual(['work', 'home', 'orders', 'notes']);
  });

  it('a search lists matches from every folder and no folder cards', () => {
    const g = gridContent(library, folders, tags, { ...none, searchQuery: 'e', activeFolderId: 'work' });
    expect(g.current).toBeNull();
    expect(ids(g)).toEqual(['orders', 'cache', 'sales', 'notes']);
  });

  it('under a filter a folder shows when it carries a chosen tag or its subtree holds a match', () => {
    // Tag "europe" + no environment: Work holds Cache (europe, none); Home carries the tag itself.
    const g = gridContent(library, folders, tags, { ...none, activeTagIds: ['t-eu'], activeEnvironment: 'none' });
    expect(ids(g)).toEqual(['work', 'home']);
    // Only prod: Work shows for Sales two levels down; Home neither carries it nor holds a match.
    expect(ids(gridContent(library, folders, tags, { ...none, activeTagIds: ['t-prod'] }))).toEqual(['work', 'orders']);
  });

  const empties: { name: string; lib: typeof library; f: Partial<HomeFilters>; want: string | null }[] = [
    {
      name: 'filters that match nothing at the root',
      lib: library,
      f: { activeDbTypes: ['mariadb'] },
      want: 'No connections yet. Create one to get started.',
    },
    {
      name: 'a search without matches',
      lib: library,
      f: { searchQuery: 'zzz' },
      want: 'No connections match your search.',
    },
    {
      name: 'an empty folder',
      lib: library,
      f: { activeFolderId: 'home' },
      want: 'This folder is empty. Add a connection or subfolder.',
    },
    {
      name: 'a folder whose connections are filtered away',
      lib: library,
      f: { activeFolderId: 'reports', activeDbTypes: ['redis'] },
      want: null,
    },
    { name: 'an empty library', lib: [], f: {}, want: 'No connections yet. Create one to get started.' },
    {
      name: 'an empty library with a stale default folder',
      lib: [],
      f: { activeFolderId: 'deleted' },
      want: 'No connections yet. Create one to get started.',
    },
    {
      name: 'a stale folder and a blank search over a library',
      lib: library,
      f: { activeFolderId: 'deleted', searchQuery: '  ', activeDbTypes: ['mariadb'] },
      want: 'No connections yet. Create one to get started.',
    },
  ];
  for (const c of empties) {
    it(`empty state: ${c.name}`, () => {
      const noFolders = c.lib.length === 0 ? [] : folders;
      const g = gridContent(c.lib, noFolders, tags, { ...none, ...c.f });
      expect(g.emptyText).toBe(c.want);
    });
  }
});

describe('showsRecentStrip', () => {
  const cases: { name: string; f: Partial<HomeFilters>; want: boolean }[] = [
    { name: 'at the root', f: {}, want: true },
    { name: 'in a folder', f: { activeFolderId: 'work' }, want: false },
    { name: 'a folder that does not exist is the root', f: { activeFolderId: 'deleted' }, want: true },
    { name: 'a search of only blanks is no search', f: { searchQuery: '  ' }, want: true },
    { name: 'while searching', f: { searchQuery: 'x' }, want: false },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(showsRecentStrip(folders, { ...none, ...c.f })).toBe(c.want);
    });
  }
});

describe('selectAllIds', () => {
  it('takes the subfolders unfiltered, then the passing connections directly in the folder', () => {
    expect(selectAllIds(library, folders, tags, { ...none, activeDbTypes: ['postgresql'] })).toEqual([
      'work',
      'home',
      'orders',
    ]);
    expect(selectAllIds(library, folders, tags, { ...none, activeFolderId: 'work' })).toEqual(['reports', 'cache']);
    // While searching, still the active folder's own content.
    expect(selectAllIds(library, folders, tags, { ...none, activeFolderId: 'work', searchQuery: 'cache' })).toEqual([
      'reports',
      'cache',
    ]);
  });
});

describe('folderCountText', () => {
  const cases: { id: string; want: string }[] = [
    { id: 'work', want: '2 items · 1 subfolder' },
    { id: 'reports', want: '1 item' },
    { id: 'home', want: 'Empty folder' },
  ];
  for (const c of cases) {
    it(c.id, () => expect(folderCountText(library, folders, c.id)).toBe(c.want));
  }
});

describe('quick test', () => {
  it('sends the saved settings with the given secrets, absent values as null', () => {
    const c = connection('x', 'X', { ssh_host: 'bastion', ssh_user: 'ops', ssl_mode: 'require', database: null });
    expect(quickTestConfig(c, { password: 'pw', sshPassword: 'sshpw', sshPassphrase: null })).toEqual({
      db_type: 'postgresql',
      host: 'localhost',
      port: 5432,
      username: 'postgres',
      password: 'pw',
      database: null,
      ssh_host: 'bastion',
      ssh_port: null,
      ssh_user: 'ops',
      ssh_auth_method: null,
      ssh_private_key_path: null,
      ssh_password: 'sshpw',
      ssh_passphrase: null,
      ssl_mode: 'require',
      ssl_ca_path: null,
      ssl_cert_path: null,
      ssl_key_path: null,
    });
  });

  const outcomes = [
    {
      name: 'postgres',
      r: { ok: true, error: null, server_version: 'PostgreSQL 16.4', latency_ms: 12 },
      want: { state: 'online', info: 'PostgreSQL 16.4 · 12ms' },
    },
    {
      name: 'redis has no version',
      r: { ok: true, error: null, server_version: null, latency_ms: 3 },
      want: { state: 'online', info: '3ms' },
    },
    {
      name: 'failure text',
      r: { ok: false, error: 'password authentication failed', server_version: null, latency_ms: null },
      want: { state: 'offline', info: 'password authentication failed' },
    },
    {
      name: 'failure without text',
      r: { ok: false, error: null, server_version: null, latency_ms: null },
      want: { state: 'offline', info: 'offline' },
    },
  ];
  for (const c of outcomes) {
    it(`outcome: ${c.name}`, () => expect(testOutcome(c.r)).toEqual(c.want));
  }
});
