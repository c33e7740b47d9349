// Opens the viewer's connection on the backend, loads the first catalogue, re-opens it for another
// database, and closes it when the viewer goes away.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  dbConnect,
  dbDisconnect,
  errorText,
  getConnectionSshPassphrase,
  getConnectionSshPassword,
  getDatabases,
  getSchemas,
  getTables,
} from '../../ipc';
import type { DbConfig, SavedConnection } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { hasPendingChanges, pickDefaultSchema, useViewerStore } from '../../stores/viewer-store';

export interface ViewerConnection {
  connectionError: string | null;
  connect: () => Promise<void>;
  passwordPromptOpen: boolean;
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

export function useViewerConnection(connectionId: string): ViewerConnection {
  const [connectionError, setConnectionError] = useState<string | null>(null);
  const [passwordPromptOpen, setPasswordPromptOpen] = useState(false);
  const settingsRef = useRef<DbConfig | null>(null);
  const connectedDbRef = useRef<string | null>(null);
  // Bumped by every switch and by closing; an older run stops when it sees a newer number.
  const generationRef = useRef(0);
  const idRef = useRef(connectionId);

  const connect = useCallback(async () => {
    const id = connectionId;
    const viewer = useViewerStore.getState();
    const saved = useConnectionsStore.getState().connections.find((c) => c.id === id);
    if (!saved) {
      setConnectionError('Connection not found');
      return;
    }
    let password: string | null;
    try {
      password = await useConnectionsStore.getState().getConnectionPassword(id);
    } catch {
      password = null;
    }
    if (!saved.use_keychain && (password === null || password === '')) {
      setPasswordPromptOpen(true);
      return;
    }
    let sshPassword: string | null = null;
    let sshPassphrase: string | null = null;
    if (saved.ssh_host) {
      sshPassword = await orNull(getConnectionSshPassword(id));
      sshPassphrase = await orNull(getConnectionSshPassphrase(id));
    }
    const config = buildConfig(saved, password, sshPassword, sshPassphrase);
    const generation = generationRef.current;
    try {
      await dbConnect(id, config);
      if (idRef.current !== id) return;
      setConnectionError(null);
      settingsRef.current = config;
      const connectedDb = connectedDatabaseOf(config);
      connectedDbRef.current = connectedDb;
      viewer.setStagingTarget(id, connectedDb);
      viewer.setSchemaTreeLoading(true);
      const databases = await orEmpty(getDatabases(id));
      const schemas = await orEmpty(getSchemas(id));
      const schema = pickDefaultSchema(schemas);
      const tables = await (schema === null ? getTables(id) : getTables(id, schema));
      if (idRef.current !== id || generationRef.current !== generation) return;
      const store = useViewerStore.getState();
      store.populate(databases, schemas, tables);
      // The viewer shows the database it is on; it never moves to another by itself.
      store.setCurrentDatabase(connectedDb);
      store.setCurrentSchema(schema);
    } catch (reason) {
      if (idRef.current !== id) return;
      const text = errorText(reason);
      setConnectionError(text);
      notify(`Failed to connect: ${text}`, 'error');
    } finally {
      if (idRef.current === id && generationRef.current === generation) {
        useViewerStore.getState().setSchemaTreeLoading(false);
      }
    }
  }, [connectionId]);

  // Open on show and on a changed id; close when the viewer goes away or before the next id.
  useEffect(() => {
    idRef.current = connectionId;
    // Opening the backend session is what this effect keeps in step with the shown id.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (connectionId !== '') void connect();
    return () => {
      generationRef.current += 1;
      idRef.current = '';
      settingsRef.current = null;
      connectedDbRef.current = null;
      setPasswordPromptOpen(false);
      setConnectionError(null);
      if (connectionId !== '') dbDisconnect(connectionId).catch(() => {});
      const viewer = useViewerStore.getState();
      if (!hasPendingChanges(viewer.changesQueue)) viewer.reset();
      else viewer.setStagingTarget(null, null);
    };
  }, [connectionId, connect]);

  const currentDatabase = useViewerStore((s) => s.currentDatabase);
  useEffect(() => {
    const settings = settingsRef.current;
    if (!settings || currentDatabase === null || currentDatabase === connectedDbRef.current) return;
    const id = connectionId;
    const target = currentDatabase;
    generationRef.current += 1;
    const generation = generationRef.current;
    const superseded = () => generationRef.current !== generation || idRef.current !== id;
    const run = async () => {
      const viewer = useViewerStore.getState();
      viewer.setSchemaTreeLoading(true);
      try {
        await dbConnect(id, { ...settings, database: target });
      } catch (reason) {
        if (superseded()) return;
        useViewerStore.getState().setCurrentDatabase(connectedDbRef.current);
        useViewerStore.getState().setSchemaTreeLoading(false);
        notify(`Failed to switch database: ${errorText(reason)}`, 'error');
        return;
      }
      if (superseded()) return;
      connectedDbRef.current = target;
      useViewerStore.getState().setStagingTarget(id, target);
      const schemas = await orEmpty(getSchemas(id));
      if (superseded()) return;
      const schema = pickDefaultSchema(schemas);
      const tables = await orEmpty(schema === null ? getTables(id) : getTables(id, schema));
      if (superseded()) return;
      const store = useViewerStore.getState();
      store.populate(store.databases, schemas, tables);
      store.setCurrentSchema(schema);
      store.setSchemaTreeLoading(false);
    };
    void run();
  }, [currentDatabase, connectionId]);

  const submitPassword = useCallback(
    (password: string) => {
      useConnectionsStore.getState().setSessionPassword(connectionId, password);
      setPasswordPromptOpen(false);
      void connect();
    },
    [connectionId, connect],
  );
  const cancelPassword = useCallback(() => setPasswordPromptOpen(false), []);

  return { connectionError, connect, passwordPromptOpen, submitPassword, cancelPassword };
}
