// What the home screen shows for a given library and set of filters. Pure functions, so the grid,
// "Select All" and the tests all read the same rules.
import type { ConnectionTestResult, DbConfig, Folder, SavedConnection, Tag } from '../../ipc';
import { childFolders, folderSubtreeIds } from '../../lib/folders';

export const ENGINES = [
  { id: 'postgresql', label: 'PostgreSQL' },
  { id: 'mysql', label: 'MySQL' },
  { id: 'mariadb', label: 'MariaDB' },
  { id: 'sqlite', label: 'SQLite' },
  { id: 'redis', label: 'Redis' },
] as const;

const ENGINE_LABELS: Readonly<Record<string, string>> = Object.fromEntries(ENGINES.map((e) => [e.id, e.label]));

export function engineLabel(dbType: string): string {
  return ENGINE_LABELS[dbType] ?? dbType;
}

export function isKnownEngine(dbType: string): boolean {
  return dbType in ENGINE_LABELS;
}

export const ENVIRONMENTS: Readonly<Record<string, { label: string; tone: 'red' | 'amber' | 'emerald' }>> = {
  production: { label: 'Production', tone: 'red' },
  staging: { label: 'Staging', tone: 'amber' },
  development: { label: 'Development', tone: 'emerald' },
};

export const ENVIRONMENT_FILTER_OPTIONS = [
  { value: '', label: 'All' },
  { value: 'production', label: 'Production' },
  { value: 'staging', label: 'Staging' },
  { value: 'development', label: 'Development' },
  { value: 'none', label: 'None' },
] as const;

export interface HomeFilters {
  searchQuery: string;
  activeFolderId: string | null;
  activeTagIds: readonly string[];
  activeDbTypes: readonly string[];
  activeEnvironment: string | null;
}

/** Tag, engine or environment filter set (the search is not one of them). */
export function hasNarrowingFilter(f: HomeFilters): boolean {
  return f.activeTagIds.length > 0 || f.activeDbTypes.length > 0 || (f.activeEnvironment ?? '') !== '';
}

type FolderView = Pick<HomeFilters, 'searchQuery' | 'activeFolderId'>;

function isSearching(f: Pick<HomeFilters, 'searchQuery'>): boolean {
  return f.searchQuery.trim() !== '';
}

/** The connections that pass the search and the filters, in library order. */
export function filterConnections(
  connections: readonly SavedConnection[],
  tags: readonly Tag[],
  folders: readonly Folder[],
  f: HomeFilters,
): SavedConnection[] {
  const query = f.searchQuery.trim().toLowerCase();
  const tagNames = new Map(tags.map((t) => [t.id, t.name]));
  const env = f.activeEnvironment ?? '';
  const anyFilter = isSearching(f) || f.activeTagIds.length > 0 || f.activeDbTypes.length > 0 || env !== '';
  // A folder id that names no folder (deleted, or not loaded yet) narrows nothing.
  const active = f.activeFolderId !== null && folders.some((x) => x.id === f.activeFolderId) ? f.activeFolderId : null;
  const subtree = !anyFilter && active !== null ? new Set(folderSubtreeIds(folders, active)) : null;

  return connections.filter((c) => {
    if (f.activeDbTypes.length > 0 && !f.activeDbTypes.includes(c.db_type)) return false;
    const tagIds = c.tag_ids ?? [];
    if (f.activeTagIds.length > 0 && !tagIds.some((id) => f.activeTagIds.includes(id))) return false;
    if (env === 'none' && (c.environment ?? '') !== '') return false;
    if (env !== '' && env !== 'none' && c.environment !== env) return false;
    if (query !== '') {
      const text = [c.name, c.host, c.db_type, ...tagIds.map((id) => tagNames.get(id) ?? '')].join(' ').toLowerCase();
      if (!text.includes(query)) return false;
    }
    if (subtree && !subtree.has(c.folder_id ?? '')) return false;
    return true;
  });
}

/** The folder whose content the grid shows: none while searching, else the active one if it exists. */
export function currentFolderId(folders: readonly Folder[], f: FolderView): string | null {
  if (isSearching(f)) return null;
  if (f.activeFolderId !== null && folders.some((x) => x.id === f.activeFolderId)) return f.activeFolderId;
  return null;
}

/** The recent strip shows at the root: no existing folder is current and nothing is searched. */
export function showsRecentStrip(folders: readonly Folder[], f: FolderView): boolean {
  return !isSearching(f) && currentFolderId(folders, f) === null;
}

export interface GridContent {
  current: string | null;
  folders: Folder[];
  connections: SavedConnection[];
  /** The text for an empty grid, or null when the grid stays empty without one. */
  emptyText: string | null;
}

export function gridContent(
  connections: readonly SavedConnection[],
  folders: readonly Folder[],
  tags: readonly Tag[],
  f: HomeFilters,
): GridContent {
  const searching = isSearching(f);
  const current = currentFolderId(folders, f);
  const passing = filterConnections(connections, tags, folders, f);

  let shownFolders: Folder[] = [];
  if (!searching) {
    shownFolders = childFolders(folders, current);
    if (hasNarrowingFilter(f)) {
      const passingFolderIds = new Set(passing.map((c) => c.folder_id ?? ''));
      shownFolders = shownFolders.filter(
        (folder) =>
          (folder.tag_ids ?? []).some((id) => f.activeTagIds.includes(id)) ||
          folderSubtreeIds(folders, folder.id).some((id) => passingFolderIds.has(id)),
      );
    }
  }
  const shownConnections = searching ? passing : passing.filter((c) => (c.folder_id ?? null) === current);

  let emptyText: string | null = null;
  if (shownFolders.length === 0 && shownConnections.length === 0) {
    const subtreeHolds =
      current !== null &&
      (() => {
        const ids = new Set(folderSubtreeIds(folders, current));
        return connections.some((c) => ids.has(c.folder_id ?? ''));
      })();
    if (current === null || !subtreeHolds) {
      if (searching) emptyText = 'No connections match your search.';
      else if (current !== null) emptyText = 'This folder is empty. Add a connection or subfolder.';
      else emptyText = 'No connections yet. Create one to get started.';
    }
  }
  return { current, folders: shownFolders, connections: shownConnections, emptyText };
}

/**
 * "Select All": the subfolders of the active folder (root when none exists), unfiltered, then the
 * connections that pass the search and filters and lie directly in that folder.
 */
export function selectAllIds(
  connections: readonly SavedConnection[],
  folders: readonly Folder[],
  tags: readonly Tag[],
  f: HomeFilters,
): string[] {
  const active = f.activeFolderId !== null && folders.some((x) => x.id === f.activeFolderId) ? f.activeFolderId : null;
  const passing = filterConnections(connections, tags, folders, f);
  return [
    ...childFolders(folders, active).map((x) => x.id),
    ...passing.filter((c) => (c.folder_id ?? null) === active).map((c) => c.id),
  ];
}

function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

/** The count line of a folder card; items count the whole subtree, ignoring filters. */
export function folderCountText(
  connections: readonly SavedConnection[],
  folders: readonly Folder[],
  folderId: string,
): string {
  const ids = new Set(folderSubtreeIds(folders, folderId));
  const items = connections.filter((c) => ids.has(c.folder_id ?? '')).length;
  const subfolders = childFolders(folders, folderId).length;
  const parts: string[] = [];
  if (items !== 0) parts.push(plural(items, 'item'));
  if (subfolders !== 0) parts.push(plural(subfolders, 'subfolder'));
  return parts.length === 0 ? 'Empty folder' : parts.join(' · ');
}

export function hostLine(c: Pick<SavedConnection, 'host' | 'port'>): string {
  return c.port !== null && c.port !== undefined ? `${c.host}:${c.port}` : c.host;
}

/** The record a card's quick test sends; secrets come from the caller. */
export function quickTestConfig(
  c: SavedConnection,
  secrets: { password: string | null; sshPassword: string | null; sshPassphrase: string | null },
): DbConfig {
  return {
    db_type: c.db_type,
    host: c.host,
    port: c.port ?? null,
    username: c.username ?? null,
    password: secrets.password,
    database: c.database ?? null,
    ssh_host: c.ssh_host ?? null,
    ssh_port: c.ssh_port ?? null,
    ssh_user: c.ssh_user ?? null,
    ssh_auth_method: c.ssh_auth_method ?? null,
    ssh_private_key_path: c.ssh_private_key_path ?? null,
    ssh_password: secrets.sshPassword,
    ssh_passphrase: secrets.sshPassphrase,
    ssl_mode: c.ssl_mode ?? null,
    ssl_ca_path: c.ssl_ca_path ?? null,
    ssl_cert_path: c.ssl_cert_path ?? null,
    ssl_key_path: c.ssl_key_path ?? null,
  };
}

/** The details shown after a test that answered. */
export function testOutcome(result: ConnectionTestResult): { state: 'online' | 'offline'; info: string } {
  if (result.ok) {
    const parts: string[] = [];
    if (result.server_version) parts.push(result.server_version);
    if (result.latency_ms !== null && result.latency_ms !== undefined) parts.push(`${result.latency_ms}ms`);
    return { state: 'online', info: parts.join(' · ') };
  }
  return { state: 'offline', info: result.error ?? 'offline' };
}
