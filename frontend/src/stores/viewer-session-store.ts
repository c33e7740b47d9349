// The viewer's backend session: opens the connection, loads the first catalogue, re-opens it on
// another database, and closes it when the viewer goes away. It drives the tree, tab and
// pending-change stores; none of them reaches back here.
import { create } from 'zustand';
import {
  dbConnect,
  dbDisconnect,
  errorText,
  getConnectionSshPassphrase,
  getConnectionSshPassword,
  getDatabases,
  getSchemas,
  getTables,
} from '../ipc';
import type { DbConfig, SavedConnection } from '../ipc';
import { useConnectionsStore } from './connections-store';
import { notify } from './notification-store';
import { hasPendingChanges, usePendingChangesStore } from './pending-changes-store';
import { useQueryTabsStore } from './query-tabs-store';
import { pickDefaultSchema, useViewerTreeStore } from './viewer-tree-store';

/** The connection the backend session is open for and the database it is on (null: the server's default). */
export interface OpenSession {
  connectionId: string;
  database: string | null;
}

interface ViewerSessionFields {
  connectionError: string | null;
  passwordPromptOpen: boolean;
  /** Set once the session is open, moved by a finished database switch, cleared on close. */
  session: OpenSession | null;
}

export interface ViewerSessionState extends ViewerSessionFields {
  /** Opens the session of a saved connection and loads its catalogue ('' opens nothing). */
  openSession: (id: string) => Promise<void>;
  /** Runs the connect again for the open id, after a failure. */
  reconnect: () => Promise<void>;
  /** Shows another database: the session is opened again on it, or stays where it was on failure. */
  switchDatabase: (database: string) => Promise<void>;
  /** Disconnects and clears the viewer, unless a staged change still waits for its commit. */
  closeSession: (id: string) => void;
  submitPassword: (password: string) => void;
  cancelPassword: () => void;
}

/** The name and folder go along as the saved record has them; the backend ignores both. */
type ViewerDbConfig = DbConfig & { name: string; folder_id: string | null };

function buildConfig(
  saved: SavedConnection,
  password: string | null,
  sshPassword: string | null,
  sshPassphrase: string | null,
): DbConfig {
  const config: ViewerDbConfig = {
    name: saved.name,
    folder_id: saved.folder_id,
    db_type: saved.db_type,
    host: saved.host,
    port: saved.port,
    username: saved.username,
    password,
    database: saved.database,
    ssl_mode: saved.ssl_mode,
    ssl_ca_path: saved.ssl_ca_path,
    ssl_cert_path: saved.ssl_cert_path,
    ssl_key_path: saved.ssl_key_path,
    ssh_host: saved.ssh_host,
    ssh_port: saved.ssh_port,
    ssh_user: saved.ssh_user,
    ssh_auth_method: saved.ssh_auth_method,
    ssh_private_key_path: saved.ssh_private_key_path,
    ssh_password: sshPassword,
    ssh_passphrase: sshPassphrase,
  };
  return config;
}

/**
 * The database the backend session was opened on: "main" for SQLite, else the saved one. A
 * connection saved without a database stays on the server's default, which has no name here.
 */
export function connectedDatabaseOf(config: Pick<DbConfig, 'db_type' | 'database'>): string | null {
  if (config.db_type === 'sqlite') return 'main';
  return config.database !== null && config.database !== '' ? config.database : null;
}

async function orEmpty<T>(request: Promise<T[]>): Promise<T[]> {
  try {
    return await request;
  } catch {
    return [];
  }
}

async function orNull(request: Promise<string | null>): Promise<string | null> {
  try {
    return await request;
  } catch {
    return null;
  }
}

/**
 * The config a saved connection is opened with: its stored password (or the one given for this
 * session) and its SSH secrets. Null when a connection kept out of the keychain has no password
 * yet: the caller asks for one, gives it with `setSessionPassword`, and tries again.
 */
export async function connectConfigOf(saved: SavedConnection): Promise<DbConfig | null> {
  let password: string | null;
  try {
    password = await useConnectionsStore.getState().getConnectionPassword(saved.id);
  } catch {
    password = null;
  }
  if (!saved.use_keychain && (password === null || password === '')) return null;
  let sshPassword: string | null = null;
  let sshPassphrase: string | null = null;
  if (saved.ssh_host) {
    sshPassword = await orNull(getConnectionSshPassword(saved.id));
    sshPassphrase = await orNull(getConnectionSshPassphrase(saved.id));
  }
  return buildConfig(saved, password, sshPassword, sshPassphrase);
}

const tree = () => useViewerTreeStore.getState();

/**
 * The schema the explorer opens on. On MySQL/MariaDB a schema is a database, so it is the one the
 * connection is on (a connection saved with its database shows that database's tables).
 */
export function openingSchema(dbType: string, schemas: readonly string[], database: string | null): string | null {
  if ((dbType === 'mysql' || dbType === 'mariadb') && database !== null && schemas.includes(database)) return database;
  return pickDefaultSchema(schemas);
}

/**
 * True when the server refused the login because no password was sent: PostgreSQL's "no password
 * supplied" and MySQL/MariaDB's access denial "using password: NO".
 */
export function refusedForMissingPassword(text: string): boolean {
  return text.includes('no password supplied') || text.includes('(using password: NO)');
}

export const useViewerSessionStore = create<ViewerSessionState>()((set, get) => {
  // The id the viewer shows ('' once closed), the config it was opened with and the database it is on.
  let currentId = '';
  let settings: DbConfig | null = null;
  let connectedDb: string | null = null;
  // Bumped by every switch and by closing; an older run stops when it sees a newer number.
  let generation = 0;
  // The connection whose tabs and catalogue stayed after it was left with changes pending.
  let keptFor: string | null = null;

  const connect = async (id: string) => {
    const saved = useConnectionsStore.getState().connections.find((c) => c.id === id);
    if (!saved) {
      set({ connectionError: 'Connection not found' });
      return;
    }
    const config = await connectConfigOf(saved);
    if (config === null) {
      set({ passwordPromptOpen: true });
      return;
    }
    const started = generation;
    try {
      await dbConnect(id, config);
      if (currentId !== id) return;
      set({ connectionError: null });
      settings = config;
      connectedDb = connectedDatabaseOf(config);
      set({ session: { connectionId: id, database: connectedDb } });
      usePendingChangesStore.getState().setStagingTarget(id, connectedDb);
      tree().setSchemaTreeLoading(true);
      // Asked together: the explorer waits for both before it can ask for the tables.
      const [databases, schemas] = await Promise.all([orEmpty(getDatabases(id)), orEmpty(getSchemas(id))]);
      const schema = openingSchema(config.db_type, schemas, connectedDb);
      const tables = await (schema === null ? getTables(id) : getTables(id, schema));
      if (currentId !== id || generation !== started) return;
      tree().populate(databases, schemas, tables);
      // The viewer shows the database it is on; it never moves to another by itself.
      tree().setCurrentDatabase(connectedDb);
      tree().setCurrentSchema(schema);
    } catch (reason) {
      if (currentId !== id) return;
      const text = errorText(reason);
      // Nothing stored (an imported connection, a keyring entry that is gone): ask, as for a
      // connection kept out of the keychain.
      if ((config.password === null || config.password === '') && refusedForMissingPassword(text)) {
        set({ passwordPromptOpen: true, connectionError: null });
        return;
      }
      set({ connectionError: text });
      notify(`Failed to connect: ${text}`, 'error');
    } finally {
      if (currentId === id && generation === started) tree().setSchemaTreeLoading(false);
    }
  };

  return {
    connectionError: null,
    passwordPromptOpen: false,
    session: null,

    openSession: async (id) => {
      currentId = id;
      if (id === '') return;
      // Another connection never sees the tabs of the one left with changes pending; those
      // changes stay in the queue, staged for their own connection.
      if (keptFor !== null && keptFor !== id) {
        tree().reset();
        useQueryTabsStore.getState().reset();
      }
      keptFor = null;
      tree().setConnectionId(id);
      await connect(id);
    },

    reconnect: async () => {
      if (currentId !== '') await connect(currentId);
    },

    switchDatabase: async (database) => {
      tree().setCurrentDatabase(database);
      const opened = settings;
      if (!opened || database === connectedDb) return;
      const id = currentId;
      generation += 1;
      const started = generation;
      const superseded = () => generation !== started || currentId !== id;
      tree().setSchemaTreeLoading(true);
      try {
        await dbConnect(id, { ...opened, database });
      } catch (reason) {
        if (superseded()) return;
        tree().setCurrentDatabase(connectedDb);
        tree().setSchemaTreeLoading(false);
        notify(`Failed to switch database: ${errorText(reason)}`, 'error');
        return;
      }
      if (superseded()) return;
      connectedDb = database;
      set({ session: { connectionId: id, database } });
      usePendingChangesStore.getState().setStagingTarget(id, database);
      const schemas = await orEmpty(getSchemas(id));
      if (superseded()) return;
      const schema = openingSchema(opened.db_type, schemas, database);
      const tables = await orEmpty(schema === null ? getTables(id) : getTables(id, schema));
      if (superseded()) return;
      tree().populate(tree().databases, schemas, tables);
      tree().setCurrentSchema(schema);
      tree().setSchemaTreeLoading(false);
    },

    closeSession: (id) => {
      generation += 1;
      currentId = '';
      settings = null;
      connectedDb = null;
      set({ passwordPromptOpen: false, connectionError: null, session: null });
      if (id !== '') dbDisconnect(id).catch(() => {});
      const pending = usePendingChangesStore.getState();
      useQueryTabsStore.getState().dismissWaiting();
      if (!hasPendingChanges(pending.changesQueue)) {
        tree().reset();
        useQueryTabsStore.getState().reset();
        pending.reset();
      } else {
        pending.setStagingTarget(null, null);
        tree().setConnectionId(null);
        keptFor = id;
      }
    },

    submitPassword: (password) => {
      const id = currentId;
      if (id === '') return;
      useConnectionsStore.getState().setSessionPassword(id, password);
      set({ passwordPromptOpen: false });
      void get().reconnect();
    },

    cancelPassword: () => set({ passwordPromptOpen: false }),
  };
});
