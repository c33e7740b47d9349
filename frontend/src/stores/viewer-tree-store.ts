// The open connection's catalogue as the viewer shows it: the database and schema lists, the tables
// of the chosen schema, and which of them is chosen. The session flow fills it (viewer-session-store).
import { create } from 'zustand';
import { getDatabases, getSchemas, getTables } from '../ipc';
import type { TableInfo } from '../ipc';

/** A table or view of the catalogue; the kind is absent only where a caller knows just the name. */
export type ViewerTable = Pick<TableInfo, 'name' | 'schema'> & { table_type?: string };

interface ViewerTreeFields {
  /** The connection whose catalogue this is, while its session is open. */
  connectionId: string | null;
  databases: string[];
  schemas: string[];
  tables: ViewerTable[];
  currentDatabase: string | null;
  currentSchema: string | null;
  schemaTreeLoading: boolean;
  objectSearchOpen: boolean;
  selectedObjectType: string | null;
  /** A view another screen asked the viewer to show; taken once. */
  requestedView: string | null;
  hypertablesAvailable: boolean | null;
}

export interface ViewerTreeState extends ViewerTreeFields {
  populate: (databases: string[], schemas: string[], tables: ViewerTable[]) => void;
  setTables: (tables: ViewerTable[]) => void;
  /** Reloads the three lists at once; a failed reload keeps the lists on screen. */
  refreshTree: (connectionId: string, schema?: string | null) => Promise<void>;
  /** Shows another schema of the open connection and loads its tables. */
  chooseSchema: (schema: string) => Promise<void>;
  setConnectionId: (connectionId: string | null) => void;
  setCurrentDatabase: (name: string | null) => void;
  setCurrentSchema: (name: string | null) => void;
  setSchemaTreeLoading: (flag: boolean) => void;
  setObjectSearchOpen: (flag: boolean) => void;
  setSelectedObjectType: (kind: string | null) => void;
  setRequestedView: (view: string | null) => void;
  setHypertablesAvailable: (flag: boolean | null) => void;
  reset: () => void;
}

const initialFields = (): ViewerTreeFields => ({
  connectionId: null,
  databases: [],
  schemas: [],
  tables: [],
  currentDatabase: null,
  currentSchema: null,
  schemaTreeLoading: false,
  objectSearchOpen: false,
  selectedObjectType: null,
  requestedView: null,
  hypertablesAvailable: null,
});

/** "public", else "main", else the first name; null for none. */
export function pickDefaultSchema(schemas: readonly string[]): string | null {
  if (schemas.length === 0) return null;
  if (schemas.includes('public')) return 'public';
  if (schemas.includes('main')) return 'main';
  return schemas[0] ?? null;
}

export const useViewerTreeStore = create<ViewerTreeState>()((set, get) => ({
  ...initialFields(),

  populate: (databases, schemas, tables) => set({ databases, schemas, tables }),
  setTables: (tables) => set({ tables }),

  refreshTree: async (connectionId, schema) => {
    const chosen = schema ?? get().currentSchema ?? null;
    try {
      const [databases, schemas, tables] = await Promise.all([
        getDatabases(connectionId),
        getSchemas(connectionId),
        chosen === null ? getTables(connectionId) : getTables(connectionId, chosen),
      ]);
      get().populate(databases, schemas, tables);
    } catch {
      // A failed reload keeps the lists the user is looking at.
    }
  },

  chooseSchema: async (schema) => {
    set({ currentSchema: schema });
    const connectionId = get().connectionId;
    if (connectionId !== null) await get().refreshTree(connectionId, schema);
  },

  setConnectionId: (connectionId) => set({ connectionId }),
  setCurrentDatabase: (name) => set({ currentDatabase: name }),
  setCurrentSchema: (name) => set({ currentSchema: name }),
  setSchemaTreeLoading: (flag) => set({ schemaTreeLoading: flag }),
  setObjectSearchOpen: (flag) => set({ objectSearchOpen: flag }),
  setSelectedObjectType: (kind) => set({ selectedObjectType: kind }),
  setRequestedView: (view) => set({ requestedView: view }),
  setHypertablesAvailable: (flag) => set({ hypertablesAvailable: flag }),
  reset: () => set(initialFields()),
}));
