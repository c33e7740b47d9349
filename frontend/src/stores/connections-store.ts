// The user's library: saved connections, folders, tags, tag order and recent connections.
// Each action keeps the local lists in step with what the backend answered.
import { create } from 'zustand';
import {
  addConnectionTags,
  addFolderTags,
  createConnection as sendCreateConnection,
  createFolder as sendCreateFolder,
  createTag as sendCreateTag,
  deleteConnection as sendDeleteConnection,
  deleteConnectionPassword,
  deleteFolder as sendDeleteFolder,
  deleteTag as sendDeleteTag,
  errorText,
  getConnectionPassword as readConnectionPassword,
  getConnections,
  getFolders,
  getRecentConnections,
  getSettings,
  getTags,
  recordRecentConnection,
  saveConnectionPassword,
  saveConnectionSshPassphrase,
  saveConnectionSshPassword,
  setConnectionFavorite,
  syncConnectionPassword,
  updateConnection,
  updateFolder as sendUpdateFolder,
  updateSetting,
  updateTag as sendUpdateTag,
} from '../ipc';
import type { ConnectionInput, Folder, FolderInput, SavedConnection, Tag, TagInput } from '../ipc';
import { isInSubtree } from '../lib/folders';

export { childFolders, folderAncestry, folderPathLabel, folderSubtreeIds, orderedTags } from '../lib/folders';

export const RECENT_LIMIT = 8;

export const MOVE_INTO_OWN_SUBTREE_TEXT = 'A folder cannot be moved into itself or one of its subfolders';

/** Database passwords of connections not kept in the credential store; memory only, for this page's life. */
export const sessionPasswords = new Map<string, string>();

export interface ConnectionsState {
  connections: SavedConnection[];
  folders: Folder[];
  tags: Tag[];
  tagOrder: string[];
  recent: SavedConnection[];
  loading: boolean;
  error: string | null;

  loadAll: () => Promise<void>;
  loadRecent: () => Promise<void>;
  recordRecent: (connectionId: string) => Promise<void>;
  loadTagOrder: () => Promise<void>;
  setTagOrder: (order: string[]) => Promise<void>;

  createConnection: (input: ConnectionInput) => Promise<SavedConnection>;
  duplicateConnection: (id: string) => Promise<SavedConnection>;
  deleteConnection: (id: string) => Promise<void>;
  toggleFavorite: (id: string) => Promise<void>;
  moveConnection: (id: string, folderId: string | null) => Promise<void>;
  moveSelectionToFolder: (ids: string[], folderId: string | null) => Promise<void>;

  createFolder: (input: FolderInput) => Promise<Folder>;
  updateFolder: (id: string, input: FolderInput) => Promise<Folder>;
  deleteFolder: (id: string) => Promise<void>;
  createTag: (input: TagInput) => Promise<Tag>;
  updateTag: (id: string, input: TagInput) => Promise<Tag>;
  deleteTag: (id: string) => Promise<void>;
  addTagToItems: (tagId: string, folderIds: string[], connectionIds: string[]) => Promise<void>;

  getConnectionPassword: (id: string) => Promise<string | null>;
  setSessionPassword: (id: string, password: string) => void;
  clearSessionPassword: (id: string) => void;
  cachePassword: (id: string, password: string) => Promise<void>;
}

function favoritesFirst(list: SavedConnection[]): SavedConnection[] {
  return [...list.filter((c) => c.favorite), ...list.filter((c) => !c.favorite)];
}

function replaceById<T extends { id: string }>(list: T[], record: T): T[] {
  return list.map((item) => (item.id === record.id ? record : item));
}

function appendOrReplace<T extends { id: string }>(list: T[], record: T): T[] {
  return list.some((item) => item.id === record.id) ? replaceById(list, record) : [...list, record];
}

/** The update form of a stored record, with the secrets left out (the backend never writes them). */
function inputFromRecord(record: SavedConnection, folderId: string | null): ConnectionInput {
  return {
    name: record.name,
    db_type: record.db_type,
    host: record.host,
    port: record.port,
    username: record.username,
    database: record.database,
    folder_id: folderId,
    environment: record.environment,
    ssh_host: record.ssh_host,
    ssh_port: record.ssh_port,
    ssh_user: record.ssh_user,
    ssh_auth_method: record.ssh_auth_method,
    ssh_private_key_path: record.ssh_private_key_path,
    ssl_mode: record.ssl_mode,
    ssl_ca_path: record.ssl_ca_path,
    ssl_cert_path: record.ssl_cert_path,
    ssl_key_path: record.ssl_key_path,
    use_keychain: record.use_keychain ?? true,
    tag_ids: record.tag_ids ?? [],
  };
}

export const useConnectionsStore = create<ConnectionsState>()((set, get) => {
  const findConnection = (id: string) => get().connections.find((c) => c.id === id);

  // Sends the move without touching the local list; callers decide what to show on failure.
  const sendMove = async (record: SavedConnection, folderId: string | null) => {
    await updateConnection(record.id, inputFromRecord(record, folderId));
  };

  return {
    connections: [],
    folders: [],
    tags: [],
    tagOrder: [],
    recent: [],
    loading: false,
    error: null,

    loadAll: async () => {
      set({ loading: true, error: null });
      try {
        const [connections, folders, tags] = await Promise.all([getConnections(), getFolders(), getTags()]);
        set({ connections: favoritesFirst(connections), folders, tags, loading: false });
      } catch (reason) {
        set({ loading: false, error: errorText(reason) });
        return;
      }
      void get().loadTagOrder();
      void get().loadRecent();
    },

    loadRecent: async () => {
      try {
        const entries = await getRecentConnections(RECENT_LIMIT);
        const byId = new Map(get().connections.map((c) => [c.id, c]));
        const recent = entries
          .map((entry) => byId.get(entry.connection_id))
          .filter((c): c is SavedConnection => c !== undefined)
          .slice(0, RECENT_LIMIT);
        set({ recent });
      } catch {
        // Secondary data: the strip keeps what it showed.
      }
    },

    recordRecent: async (connectionId) => {
      try {
        await recordRecentConnection(connectionId);
      } catch {
        // Opening the connection matters more than remembering it.
      }
    },

    loadTagOrder: async () => {
      try {
        const settings = await getSettings();
        const text = settings.tag_order;
        if (typeof text !== 'string' || text === '') return;
        const parsed: unknown = JSON.parse(text);
        if (Array.isArray(parsed)) {
          set({ tagOrder: parsed.filter((id): id is string => typeof id === 'string') });
        }
      } catch {
        // A missing or broken order leaves the tags in name order.
      }
    },

    setTagOrder: async (order) => {
      await updateSetting('tag_order', JSON.stringify(order));
      set({ tagOrder: [...order] });
    },

    createConnection: async (input) => {
      const created = await sendCreateConnection(input);
      // The record exists in the backend from here on: list it even if a secret fails to store,
      // so a retry edits it instead of making a duplicate.
      set((s) => ({ connections: appendOrReplace(s.connections, created) }));
      await syncConnectionPassword(created.id, input.use_keychain, input.password);
      const sshHost = input.ssh_host ?? '';
      if (sshHost !== '') {
        const method = input.ssh_auth_method ?? 'password';
        if (method === 'password' && input.ssh_password) {
          await saveConnectionSshPassword(created.id, input.ssh_password);
        }
        if (input.ssh_passphrase) {
          await saveConnectionSshPassphrase(created.id, input.ssh_passphrase);
        }
      }
      return created;
    },

    duplicateConnection: async (id) => {
      const source = findConnection(id);
      if (!source) throw 'Connection not found';
      const input: ConnectionInput = {
        ...inputFromRecord(source, source.folder_id ?? null),
        name: `${source.name} (copy)`,
        password: null,
      };
      return get().createConnection(input);
    },

    deleteConnection: async (id) => {
      await sendDeleteConnection(id);
      try {
        await deleteConnectionPassword(id);
      } catch {
        // Best effort: the backend already dropped the entry with the connection.
      }
      sessionPasswords.delete(id);
      set((s) => ({
        connections: s.connections.filter((c) => c.id !== id),
        recent: s.recent.filter((c) => c.id !== id),
      }));
    },

    toggleFavorite: async (id) => {
      const record = findConnection(id);
      const next = record ? !record.favorite : false;
      const flip = (value: boolean) =>
        set((s) => ({ connections: s.connections.map((c) => (c.id === id ? { ...c, favorite: value } : c)) }));
      if (record) flip(next);
      try {
        await setConnectionFavorite(id, next);
      } catch (reason) {
        // Undo only this flag: putting back a whole old list would also undo other actions' changes.
        if (record) flip(record.favorite);
        throw reason;
      }
    },

    moveConnection: async (id, folderId) => {
      const record = findConnection(id);
      if (!record || (record.folder_id ?? null) === folderId) return;
      set((s) => ({ connections: s.connections.map((c) => (c.id === id ? { ...c, folder_id: folderId } : c)) }));
      try {
        await sendMove(record, folderId);
      } catch (reason) {
        // Show what the backend holds rather than a copy that may be stale by now.
        await get().loadAll();
        throw reason;
      }
    },

    moveSelectionToFolder: async (ids, folderId) => {
      const { connections, folders } = get();
      const connectionIds = ids.filter((id) => connections.some((c) => c.id === id));
      const folderIds = ids.filter((id) => folders.some((f) => f.id === id));
      if (folderIds.some((id) => isInSubtree(folders, id, folderId))) {
        throw MOVE_INTO_OWN_SUBTREE_TEXT;
      }
      try {
        for (const id of connectionIds) {
          const record = findConnection(id);
          if (!record || (record.folder_id ?? null) === folderId) continue;
          set((s) => ({
            connections: s.connections.map((c) => (c.id === id ? { ...c, folder_id: folderId } : c)),
          }));
          await sendMove(record, folderId);
        }
        for (const id of folderIds) {
          const folder = get().folders.find((f) => f.id === id);
          if (!folder) continue;
          await sendUpdateFolder(id, { name: folder.name, tag_ids: folder.tag_ids, parent_id: folderId });
        }
      } catch (reason) {
        // Moves made before the failure stay made in the backend; reload to show exactly that.
        await get().loadAll();
        throw reason;
      }
      const movedConnections = new Set(connectionIds);
      const movedFolders = new Set(folderIds);
      set((s) => ({
        connections: s.connections.map((c) => (movedConnections.has(c.id) ? { ...c, folder_id: folderId } : c)),
        folders: s.folders.map((f) => (movedFolders.has(f.id) ? { ...f, parent_id: folderId } : f)),
      }));
    },

    createFolder: async (input) => {
      const folder = await sendCreateFolder(input);
      set((s) => ({ folders: appendOrReplace(s.folders, folder) }));
      return folder;
    },

    updateFolder: async (id, input) => {
      if (input.parent_id && isInSubtree(get().folders, id, input.parent_id)) {
        throw MOVE_INTO_OWN_SUBTREE_TEXT;
      }
      const folder = await sendUpdateFolder(id, input);
      set((s) => ({ folders: replaceById(s.folders, folder) }));
      return folder;
    },

    deleteFolder: async (id) => {
      await sendDeleteFolder(id);
      set((s) => {
        const parent = s.folders.find((f) => f.id === id)?.parent_id ?? null;
        return {
          folders: s.folders
            .filter((f) => f.id !== id)
            .map((f) => (f.parent_id === id ? { ...f, parent_id: parent } : f)),
          connections: s.connections.map((c) => (c.folder_id === id ? { ...c, folder_id: parent } : c)),
        };
      });
    },

    createTag: async (input) => {
      const tag = await sendCreateTag(input);
      set((s) => ({ tags: appendOrReplace(s.tags, tag) }));
      return tag;
    },

    updateTag: async (id, input) => {
      const tag = await sendUpdateTag(id, input);
      set((s) => ({ tags: replaceById(s.tags, tag) }));
      return tag;
    },

    deleteTag: async (id) => {
      await sendDeleteTag(id);
      const drop = (tagIds: string[] | null | undefined) => (tagIds ?? []).filter((t) => t !== id);
      set((s) => ({
        tags: s.tags.filter((t) => t.id !== id),
        connections: s.connections.map((c) => (c.tag_ids?.includes(id) ? { ...c, tag_ids: drop(c.tag_ids) } : c)),
        folders: s.folders.map((f) => (f.tag_ids?.includes(id) ? { ...f, tag_ids: drop(f.tag_ids) } : f)),
      }));
    },

    addTagToItems: async (tagId, folderIds, connectionIds) => {
      await Promise.all([
        ...folderIds.map((id) => addFolderTags(id, [tagId])),
        ...connectionIds.map((id) => addConnectionTags(id, [tagId])),
      ]);
      const folders = new Set(folderIds);
      const connections = new Set(connectionIds);
      const add = (tagIds: string[] | null | undefined) => {
        const list = tagIds ?? [];
        return list.includes(tagId) ? list : [...list, tagId];
      };
      set((s) => ({
        folders: s.folders.map((f) => (folders.has(f.id) ? { ...f, tag_ids: add(f.tag_ids) } : f)),
        connections: s.connections.map((c) => (connections.has(c.id) ? { ...c, tag_ids: add(c.tag_ids) } : c)),
      }));
    },

    getConnectionPassword: async (id) => {
      const record = findConnection(id);
      if (record && record.use_keychain === false) return sessionPasswords.get(id) ?? null;
      // Nothing in the keychain: a password typed for this session stands in.
      return (await readConnectionPassword(id)) ?? sessionPasswords.get(id) ?? null;
    },

    setSessionPassword: (id, password) => {
      sessionPasswords.set(id, password);
    },

    clearSessionPassword: (id) => {
      sessionPasswords.delete(id);
    },

    cachePassword: async (id, password) => {
      const record = findConnection(id);
      if (record && record.use_keychain === false) {
        sessionPasswords.set(id, password);
        return;
      }
      await saveConnectionPassword(id, password);
    },
  };
});
