// State of the open connection's viewer: its catalogue, its tabs and the staged changes.
// One instance for the whole page; the connect flow fills and resets it.
import { create } from 'zustand';
import { getDatabases, getSchemas, getTables } from '../ipc';
import type { FilterRule, MultiQueryResult, QueryResult, SortRule, TableInfo } from '../ipc';
import type { ChangeType } from '../ipc';
import type { JsonObject, JsonValue } from '../ipc';

/** A table or view of the catalogue; the kind is absent only where a caller knows just the name. */
export type ViewerTable = Pick<TableInfo, 'name' | 'schema'> & { table_type?: string };

export type TabType = 'table' | 'query' | 'object' | 'objectForm';

export interface FormTabState {
  kind: string;
  params: JsonObject;
  title: string;
  description: string;
  mode: string;
}

export interface ViewerTab {
  id: string;
  tabType: TabType;
  schema: string;
  table: string;
  page: number;
  pageSize: number;
  loading: boolean;
  error: string | null;
  data: QueryResult | null;
  multi?: MultiQueryResult | null;
  filterRules: FilterRule[];
  sortRules: SortRule[];
  hiddenColumns: string[];
  smartSortApplied: boolean;
  columnFilter?: { column: string; value: string };
  query?: string;
  /** Query tabs: the script whose answer is shown, which paging repeats. */
  lastRunQuery?: string;
  objectType?: string;
  objectItem?: JsonValue;
  form?: FormTabState;
}

export type ChangeStatus = 'pending' | 'committed' | 'failed';

export interface PendingChange {
  id: string;
  type: ChangeType;
  sql: string;
  schema?: string;
  table?: string;
  primaryKey?: JsonObject;
  oldData: JsonObject | null;
  newData: JsonObject | null;
  columns?: string[];
  rows?: JsonValue[][];
  status: ChangeStatus;
  description: string | null;
  /** What the change was staged against: a commit runs it only there. */
  connectionId: string | null;
  database: string | null;
  error?: string;
}

export interface NewChange {
  type: ChangeType;
  sql?: string;
  schema?: string;
  table?: string;
  primaryKey?: JsonObject;
  oldData?: JsonObject | null;
  newData?: JsonObject | null;
  columns?: string[];
  rows?: JsonValue[][];
  description?: string | null;
}

export interface CellEdit {
  schema: string;
  table: string;
  primaryKey: JsonObject;
  oldData: JsonObject;
  newData: JsonObject;
}

export interface DiffItem {
  object_type: string;
  name: string;
  kind: string;
  destructive: boolean;
  sync_sql: string[];
}

interface ViewerFields {
  tabs: ViewerTab[];
  activeTabId: string | null;
  defaultPageSize: number;
  changesQueue: PendingChange[];
  changesPanelExpanded: boolean;
  databases: string[];
  schemas: string[];
  tables: ViewerTable[];
  currentDatabase: string | null;
  currentSchema: string | null;
  objectSearchOpen: boolean;
  selectedObjectType: string | null;
  requestedView: string | null;
  hypertablesAvailable: boolean | null;
  schemaTreeLoading: boolean;
  /** The open connection and its database, stamped on every staged change. */
  stagingConnectionId: string | null;
  stagingDatabase: string | null;
}

export interface ViewerState extends ViewerFields {
  populate: (databases: string[], schemas: string[], tables: ViewerTable[]) => void;
  setTables: (tables: ViewerTable[]) => void;
  refreshTree: (connectionId: string, schema?: string | null) => Promise<void>;
  setCurrentDatabase: (name: string | null) => void;
  setCurrentSchema: (name: string | null) => void;
  setSchemaTreeLoading: (flag: boolean) => void;
  setStagingTarget: (connectionId: string | null, database: string | null) => void;
  reset: () => void;

  setObjectSearchOpen: (flag: boolean) => void;
  setSelectedObjectType: (kind: string | null) => void;
  setRequestedView: (view: string | null) => void;
  setHypertablesAvailable: (flag: boolean | null) => void;

  openTab: (schema: string, table: string, forceNew?: boolean) => void;
  openQueryTab: () => void;
  openObjectTab: (objectType: string, schema: string, name: string, item: JsonValue) => void;
  openFormTab: (
    kind: string,
    schema: string | null,
    name: string,
    title: string,
    description: string,
    mode: string,
    params: JsonObject,
  ) => void;
  updateFormTabParams: (tabId: string, params: JsonObject) => void;
  setDefaultPageSize: (size: number) => void;
  closeTab: (tabId: string) => void;
  reorderTab: (from: number, to: number) => void;
  closeTabsForTable: (schema: string, table: string) => void;
  setActiveTab: (tabId: string) => void;
  setPage: (tabId: string, page: number) => void;
  setPageSize: (tabId: string, size: number) => void;
  setTabData: (tabId: string, result: QueryResult) => void;
  setTabMulti: (tabId: string, result: MultiQueryResult) => void;
  setTabLoading: (tabId: string, flag: boolean) => void;
  setTabError: (tabId: string, text: string) => void;
  setTabQuery: (tabId: string, text: string) => void;
  setTabLastRun: (tabId: string, text: string) => void;
  /** Query tabs: a new page or page size for the next run, without marking the tab busy. */
  setQueryPaging: (tabId: string, page: number, pageSize: number) => void;
  setColumnFilter: (tabId: string, column: string, value: string) => void;
  clearColumnFilter: (tabId: string) => void;
  setFilterRules: (tabId: string, rules: FilterRule[]) => void;
  setSortRules: (tabId: string, rules: SortRule[]) => void;
  setHiddenColumns: (tabId: string, names: string[]) => void;
  toggleHiddenColumn: (tabId: string, name: string) => void;
  setSmartSortApplied: (tabId: string) => void;

  addChange: (fields: NewChange) => void;
  stageCellEdit: (edit: CellEdit) => void;
  updateChange: (id: string, fields: Partial<PendingChange>) => void;
  removeChange: (id: string) => void;
  clearChanges: () => void;
  markChangeCommitted: (id: string) => void;
  markChangeFailed: (id: string, message: string) => void;
  addDiffItems: (items: DiffItem[]) => void;
  toggleChangesPanel: () => void;
  /** The pending entries a commit may run now: staged for the open connection and database. */
  committableChanges: () => PendingChange[];
}

const initialFields = (): ViewerFields => ({
  tabs: [],
  activeTabId: null,
  defaultPageSize: 50,
  changesQueue: [],
  changesPanelExpanded: true,
  databases: [],
  schemas: [],
  tables: [],
  currentDatabase: null,
  currentSchema: null,
  objectSearchOpen: false,
  selectedObjectType: null,
  requestedView: null,
  hypertablesAvailable: null,
  schemaTreeLoading: false,
  stagingConnectionId: null,
  stagingDatabase: null,
});

let tabCounter = 0;
let changeCounter = 0;

/** "public", else "main", else the first name; null for none. */
export function pickDefaultSchema(schemas: readonly string[]): string | null {
  if (schemas.length === 0) return null;
  if (schemas.includes('public')) return 'public';
  if (schemas.includes('main')) return 'main';
  return schemas[0] ?? null;
}

/** True while any staged change still waits for a commit. */
export function hasPendingChanges(queue: readonly PendingChange[]): boolean {
  return queue.some((c) => c.status === 'pending');
}

function newTab(tabType: TabType, schema: string, table: string, pageSize: number): ViewerTab {
  tabCounter += 1;
  return {
    id: `tab-${tabCounter}`,
    tabType,
    schema,
    table,
    page: 1,
    pageSize,
    loading: tabType === 'table',
    error: null,
    data: null,
    multi: null,
    filterRules: [],
    sortRules: [],
    hiddenColumns: [],
    smartSortApplied: false,
  };
}

function nextChangeId(): string {
  changeCounter += 1;
  return `ch-${changeCounter}`;
}

/** The tab that stays shown after `removed` left: the last remaining one, or none. */
function activeAfterRemoval(tabs: ViewerTab[], activeTabId: string | null): string | null {
  if (activeTabId !== null && tabs.some((t) => t.id === activeTabId)) return activeTabId;
  return tabs.length > 0 ? (tabs[tabs.length - 1]?.id ?? null) : null;
}

export const useViewerStore = create<ViewerState>()((set, get) => {
  const patchTab = (tabId: string, patch: (tab: ViewerTab) => Partial<ViewerTab>) =>
    set((s) => ({ tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, ...patch(t) } : t)) }));
  const patchChange = (id: string, patch: Partial<PendingChange>) =>
    set((s) => ({ changesQueue: s.changesQueue.map((c) => (c.id === id ? { ...c, ...patch } : c)) }));

  const makeChange = (fields: NewChange): PendingChange => {
    const s = get();
    const change: PendingChange = {
      id: nextChangeId(),
      type: fields.type,
      sql: fields.sql ?? '',
      oldData: fields.oldData ?? null,
      newData: fields.newData ?? null,
      status: 'pending',
      description: fields.description ?? null,
      connectionId: s.stagingConnectionId,
      database: s.stagingDatabase,
    };
    if (fields.schema !== undefined) change.schema = fields.schema;
    if (fields.table !== undefined) change.table = fields.table;
    if (fields.primaryKey !== undefined) change.primaryKey = fields.primaryKey;
    if (fields.columns !== undefined) change.columns = fields.columns;
    if (fields.rows !== undefined) change.rows = fields.rows;
    return change;
  };

  return {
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

    setCurrentDatabase: (name) => set({ currentDatabase: name }),
    setCurrentSchema: (name) => set({ currentSchema: name }),
    setSchemaTreeLoading: (flag) => set({ schemaTreeLoading: flag }),
    setStagingTarget: (connectionId, database) => set({ stagingConnectionId: connectionId, stagingDatabase: database }),
    reset: () => {
      tabCounter = 0;
      changeCounter = 0;
      set(initialFields());
    },

    setObjectSearchOpen: (flag) => set({ objectSearchOpen: flag }),
    setSelectedObjectType: (kind) => set({ selectedObjectType: kind }),
    setRequestedView: (view) => set({ requestedView: view }),
    setHypertablesAvailable: (flag) => set({ hypertablesAvailable: flag }),

    openTab: (schema, table, forceNew = false) => {
      const s = get();
      if (!forceNew) {
        const existing = s.tabs.find((t) => t.schema === schema && t.table === table);
        if (existing) {
          set({ activeTabId: existing.id });
          return;
        }
      }
      const tab = newTab('table', schema, table, s.defaultPageSize);
      set({ tabs: [...s.tabs, tab], activeTabId: tab.id });
    },

    openQueryTab: () => {
      const s = get();
      const count = s.tabs.filter((t) => t.tabType === 'query').length;
      const label = count === 0 ? 'Query' : `Query ${count + 1}`;
      const tab: ViewerTab = { ...newTab('query', s.currentSchema ?? 'public', label, s.defaultPageSize), query: '' };
      set({ tabs: [...s.tabs, tab], activeTabId: tab.id });
    },

    openObjectTab: (objectType, schema, name, item) => {
      const s = get();
      const existing = s.tabs.find(
        (t) => t.tabType === 'object' && t.objectType === objectType && t.schema === schema && t.table === name,
      );
      if (existing) {
        set({ activeTabId: existing.id });
        return;
      }
      const tab: ViewerTab = { ...newTab('object', schema, name, s.defaultPageSize), objectType, objectItem: item };
      set({ tabs: [...s.tabs, tab], activeTabId: tab.id });
    },

    openFormTab: (kind, schema, name, title, description, mode, params) => {
      const s = get();
      const existing = s.tabs.find((t) => {
        if (t.tabType !== 'objectForm' || !t.form || t.form.kind !== kind || t.form.mode !== mode) return false;
        if (mode === 'create') return true;
        return t.schema === schema && t.form.params.name === params.name;
      });
      if (existing) {
        set({ activeTabId: existing.id });
        return;
      }
      const tabSchema = schema ?? s.currentSchema ?? 'public';
      const tab: ViewerTab = {
        ...newTab('objectForm', tabSchema, name || title, s.defaultPageSize),
        form: { kind, params, title, description, mode },
      };
      set({ tabs: [...s.tabs, tab], activeTabId: tab.id });
    },

    updateFormTabParams: (tabId, params) => patchTab(tabId, (t) => (t.form ? { form: { ...t.form, params } } : {})),

    setDefaultPageSize: (size) => set({ defaultPageSize: size }),

    closeTab: (tabId) =>
      set((s) => {
        const tabs = s.tabs.filter((t) => t.id !== tabId);
        return { tabs, activeTabId: activeAfterRemoval(tabs, s.activeTabId) };
      }),

    reorderTab: (from, to) =>
      set((s) => {
        if (from === to || from < 0 || to < 0 || from >= s.tabs.length || to >= s.tabs.length) return {};
        const tabs = [...s.tabs];
        const [moved] = tabs.splice(from, 1);
        if (!moved) return {};
        tabs.splice(to, 0, moved);
        return { tabs };
      }),

    closeTabsForTable: (schema, table) =>
      set((s) => {
        const tabs = s.tabs.filter((t) => !(t.tabType === 'table' && t.schema === schema && t.table === table));
        return { tabs, activeTabId: activeAfterRemoval(tabs, s.activeTabId) };
      }),

    setActiveTab: (tabId) => set({ activeTabId: tabId }),
    setPage: (tabId, page) => patchTab(tabId, () => ({ page, loading: true, error: null })),
    setPageSize: (tabId, size) => patchTab(tabId, () => ({ pageSize: size, page: 1, loading: true, error: null })),
    setTabData: (tabId, result) => patchTab(tabId, () => ({ data: result, multi: null, loading: false, error: null })),
    setTabMulti: (tabId, result) => patchTab(tabId, () => ({ multi: result })),
    setTabLoading: (tabId, flag) => patchTab(tabId, () => ({ loading: flag })),
    setTabError: (tabId, text) => patchTab(tabId, () => ({ error: text, loading: false })),
    setTabQuery: (tabId, text) => patchTab(tabId, () => ({ query: text })),
    setTabLastRun: (tabId, text) => patchTab(tabId, () => ({ lastRunQuery: text })),
    setQueryPaging: (tabId, page, pageSize) => patchTab(tabId, () => ({ page, pageSize })),
    setColumnFilter: (tabId, column, value) => patchTab(tabId, () => ({ columnFilter: { column, value } })),
    clearColumnFilter: (tabId) =>
      set((s) => ({
        tabs: s.tabs.map((t) => {
          if (t.id !== tabId) return t;
          const copy = { ...t };
          delete copy.columnFilter;
          return copy;
        }),
      })),
    setFilterRules: (tabId, rules) =>
      patchTab(tabId, () => ({ filterRules: rules, page: 1, loading: true, error: null })),
    setSortRules: (tabId, rules) => patchTab(tabId, () => ({ sortRules: rules, page: 1, loading: true, error: null })),
    setHiddenColumns: (tabId, names) => patchTab(tabId, () => ({ hiddenColumns: [...names] })),
    toggleHiddenColumn: (tabId, name) =>
      patchTab(tabId, (t) => ({
        hiddenColumns: t.hiddenColumns.includes(name)
          ? t.hiddenColumns.filter((n) => n !== name)
          : [...t.hiddenColumns, name],
      })),
    setSmartSortApplied: (tabId) => patchTab(tabId, () => ({ smartSortApplied: true })),

    addChange: (fields) => {
      const change = makeChange(fields);
      set((s) => ({ changesQueue: [...s.changesQueue, change] }));
    },

    stageCellEdit: (edit) => {
      const column = Object.keys(edit.newData)[0];
      const key = JSON.stringify(edit.primaryKey);
      const s = get();
      const existing = s.changesQueue.find(
        (c) =>
          c.type === 'update' &&
          c.status === 'pending' &&
          c.schema === edit.schema &&
          c.table === edit.table &&
          JSON.stringify(c.primaryKey) === key &&
          c.newData !== null &&
          Object.keys(c.newData)[0] === column &&
          c.connectionId === s.stagingConnectionId &&
          c.database === s.stagingDatabase,
      );
      if (existing) {
        patchChange(existing.id, { newData: edit.newData });
        return;
      }
      get().addChange({
        type: 'update',
        schema: edit.schema,
        table: edit.table,
        primaryKey: edit.primaryKey,
        oldData: edit.oldData,
        newData: edit.newData,
      });
    },

    updateChange: (id, fields) => patchChange(id, fields),
    removeChange: (id) => set((s) => ({ changesQueue: s.changesQueue.filter((c) => c.id !== id) })),
    clearChanges: () => set({ changesQueue: [] }),
    markChangeCommitted: (id) => patchChange(id, { status: 'committed' }),
    markChangeFailed: (id, message) => patchChange(id, { status: 'failed', error: message }),

    addDiffItems: (items) => {
      const added: PendingChange[] = [];
      for (const item of items) {
        if (item.destructive || item.sync_sql.length === 0) continue;
        for (const sql of item.sync_sql) {
          added.push(
            makeChange({
              type: 'ddl',
              sql,
              description: `Schema diff: ${item.object_type} ${item.name} (${item.kind})`,
            }),
          );
        }
      }
      if (added.length > 0) set((s) => ({ changesQueue: [...s.changesQueue, ...added] }));
    },

    toggleChangesPanel: () => set((s) => ({ changesPanelExpanded: !s.changesPanelExpanded })),

    committableChanges: () => {
      const s = get();
      return s.changesQueue.filter(
        (c) =>
          c.status === 'pending' &&
          s.stagingConnectionId !== null &&
          c.connectionId === s.stagingConnectionId &&
          c.database === s.stagingDatabase,
      );
    },
  };
});
