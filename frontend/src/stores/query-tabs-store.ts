// The viewer's tabs (table, query, object and form tabs share the shape), the loading of table
// pages, the row selection of a table tab, and the query run flow: confirmation of changing
// scripts, runs, paging, cancel, format and the history hand-offs. Runs and loads go to the
// connection whose catalogue the viewer shows.
import { create } from 'zustand';
import { cancelQuery, errorText, executeQueryMulti, getTableData } from '../ipc';
import type { FilterRule, JsonObject, JsonValue, MultiQueryResult, QueryResult, SortRule } from '../ipc';
import { formatSql } from '../lib/sql-format';
import { smartSortRule } from '../lib/table-grid';
import { isDestructiveQuery, isTreeChangingQuery, sqlDialectOf } from '../lib/sql-script';
import { useConnectionsStore } from './connections-store';
import { notify } from './notification-store';
import { dataClock } from './pending-changes-store';
import { useQueryLibraryStore } from './query-library-store';
import { useViewerTreeStore } from './viewer-tree-store';

export type TabType = 'table' | 'query' | 'object' | 'objectForm';

export interface FormTabState {
  kind: string;
  params: JsonObject;
  title: string;
  description: string;
  mode: string;
  /** Edit tabs: the object as it was opened, for edits that must drop it and create it anew. */
  original?: FormOriginal;
}

export interface FormOriginal {
  /** The params the tab opened with. */
  params: JsonObject;
  /** The request that drops the object as it was. */
  drop: JsonObject;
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
  /** Table tabs: the locator keys of the selected loaded rows. */
  selectedKeys: string[];
  /** Bumped by every change that asks for a new page; only the newest request's answer applies. */
  loadToken: number;
  /** Table tabs: the `dataClock` when the shown page was asked for. */
  loadedAt?: number;
  query?: string;
  /** Query tabs: the script whose answer is shown, which paging repeats. */
  lastRunQuery?: string;
  objectType?: string;
  objectItem?: JsonValue;
  form?: FormTabState;
}

/** What the export dialog streams to a file: a query, and how many rows it is known to give. */
export interface ExportRequest {
  sql: string;
  expectedRows: number | null;
}

interface QueryTabsFields {
  tabs: ViewerTab[];
  activeTabId: string | null;
  defaultPageSize: number;
  /** The script waiting for the user's confirmation, or null. */
  waitingScript: string | null;
  /** The export the dialog is open for, or null. */
  exportRequest: ExportRequest | null;
  /** Counts the commit runs that changed the database: screens that read it load again. */
  dataVersion: number;
}

export interface QueryTabsState extends QueryTabsFields {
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
    original?: FormOriginal,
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
  /** Loads the table tab's page unless the request for its current settings was already sent. */
  loadTableTab: (tabId: string) => Promise<void>;
  /** Marks the tab for a new load of the same page. */
  refreshTab: (tabId: string) => void;
  /**
   * After a commit: every table tab of a changed table (every table tab when `tables` is null) asks
   * for its page again, the one on screen at once, the others when they are shown.
   */
  reloadCommittedTables: (tables: readonly { schema: string; table: string }[] | null) => void;
  toggleRowSelected: (tabId: string, key: string) => void;
  setSelection: (tabId: string, keys: string[]) => void;

  /** Runs `script` (else the tab's editor text) in the tab at once, with the tab's page and size. */
  runQuery: (tabId: string, script?: string) => Promise<void>;
  /** Runs the active tab's text; a changing script waits for the confirmation first. */
  runActiveQuery: () => void;
  confirmWaiting: () => void;
  dismissWaiting: () => void;
  /** Another page or page size of the tab's last script, run at once (a changing one asks again). */
  pageTo: (tabId: string, page: number, pageSize: number) => void;
  cancelRun: () => void;
  formatActiveQuery: () => void;
  restoreQueryText: (text: string) => void;
  runQueryFromHistory: (text: string) => void;
  /** Closes every tab and starts the tab numbers again. */
  /** Opens the export dialog for all rows of the text. */
  requestExport: (sql: string, expectedRows?: number | null) => void;
  closeExport: () => void;
  reset: () => void;
}

const initialFields = (): QueryTabsFields => ({
  tabs: [],
  activeTabId: null,
  defaultPageSize: 50,
  waitingScript: null,
  exportRequest: null,
  dataVersion: 0,
});

let tabCounter = 0;
/** Per tab, the number of its latest run. */
const runCounts = new Map<string, number>();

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
    selectedKeys: [],
    loadToken: 0,
  };
}

/** The fields of a tab that asks for a new page: loading, no error, no selection, a new token. */
const reloading = (t: ViewerTab) => ({ loading: true, error: null, selectedKeys: [], loadToken: t.loadToken + 1 });

/** The tab that stays shown after `removed` left: the last remaining one, or none. */
function activeAfterRemoval(tabs: ViewerTab[], activeTabId: string | null): string | null {
  if (activeTabId !== null && tabs.some((t) => t.id === activeTabId)) return activeTabId;
  return tabs.length > 0 ? (tabs[tabs.length - 1]?.id ?? null) : null;
}

const currentSchema = () => useViewerTreeStore.getState().currentSchema;
const sessionConnection = () => useViewerTreeStore.getState().connectionId;
const nextFrame = (fn: () => void) => requestAnimationFrame(() => fn());

function sessionDbType(): string {
  const id = sessionConnection();
  return useConnectionsStore.getState().connections.find((c) => c.id === id)?.db_type ?? 'postgresql';
}

// A script changes the database when one of its statements does, cut by the connection's own rules.
const changesDatabase = (text: string) => isDestructiveQuery(text, sqlDialectOf(sessionDbType()));

export const useQueryTabsStore = create<QueryTabsState>()((set, get) => {
  const patchTab = (tabId: string, patch: (tab: ViewerTab) => Partial<ViewerTab>) =>
    set((s) => ({ tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, ...patch(t) } : t)) }));
  const findTab = (tabId: string | null) => get().tabs.find((t) => t.id === tabId);
  // The load token each table tab's last request was sent for.
  const requested = new Map<string, number>();
  const activeQueryTab = () => {
    const tab = findTab(get().activeTabId);
    return tab && tab.tabType === 'query' ? tab : null;
  };

  // A flagged script waits for the dialog; any other runs at once in the active tab.
  const requestRun = (text: string) => {
    if (changesDatabase(text)) {
      set({ waitingScript: text });
      return;
    }
    const active = get().activeTabId;
    if (active !== null) void get().runQuery(active, text);
  };

  return {
    ...initialFields(),

    openTab: (schema, table, forceNew = false) => {
      const s = get();
      if (!forceNew) {
        // Only a table tab shows a table: a designer or object tab of the same label is another thing.
        const existing = s.tabs.find((t) => t.tabType === 'table' && t.schema === schema && t.table === table);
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
      const tab: ViewerTab = { ...newTab('query', currentSchema() ?? 'public', label, s.defaultPageSize), query: '' };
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

    openFormTab: (kind, schema, name, title, description, mode, params, original) => {
      const s = get();
      const existing = s.tabs.find((t) => {
        if (t.tabType !== 'objectForm' || !t.form || t.form.kind !== kind || t.form.mode !== mode) return false;
        // A table tab belongs to one schema and name: tables of one name in two schemas never share it.
        if (kind === 'table') return t.form.params.schema === params.schema && t.form.params.name === params.name;
        if (mode === 'create') return true;
        return t.schema === schema && t.form.params.name === params.name;
      });
      if (existing) {
        set({ activeTabId: existing.id });
        return;
      }
      const tabSchema = schema ?? currentSchema() ?? 'public';
      const tab: ViewerTab = {
        ...newTab('objectForm', tabSchema, name || title, s.defaultPageSize),
        form: { kind, params, title, description, mode, ...(original ? { original } : {}) },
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
    setPage: (tabId, page) => patchTab(tabId, (t) => ({ page, ...reloading(t) })),
    setPageSize: (tabId, size) => patchTab(tabId, (t) => ({ pageSize: size, page: 1, ...reloading(t) })),
    setTabData: (tabId, result) =>
      patchTab(tabId, () => ({ data: result, multi: null, loading: false, error: null, selectedKeys: [] })),
    setTabMulti: (tabId, result) => patchTab(tabId, () => ({ multi: result })),
    setTabLoading: (tabId, flag) => patchTab(tabId, () => ({ loading: flag })),
    setTabError: (tabId, text) => patchTab(tabId, () => ({ error: text, loading: false })),
    setTabQuery: (tabId, text) => patchTab(tabId, () => ({ query: text })),
    setTabLastRun: (tabId, text) => patchTab(tabId, () => ({ lastRunQuery: text })),
    setQueryPaging: (tabId, page, pageSize) => patchTab(tabId, () => ({ page, pageSize })),
    setColumnFilter: (tabId, column, value) => {
      patchTab(tabId, () => ({ columnFilter: { column, value } }));
      // The request becomes an exact-match rule once, unless the tab has that rule already.
      const tab = findTab(tabId);
      if (!tab) return;
      if (!tab.filterRules.some((r) => r.column === column && r.value === value))
        get().setFilterRules(tabId, [...tab.filterRules, { id: crypto.randomUUID(), column, operator: 'eq', value }]);
      get().clearColumnFilter(tabId);
    },
    clearColumnFilter: (tabId) =>
      set((s) => ({
        tabs: s.tabs.map((t) => {
          if (t.id !== tabId) return t;
          const copy = { ...t };
          delete copy.columnFilter;
          return copy;
        }),
      })),
    setFilterRules: (tabId, rules) => patchTab(tabId, (t) => ({ filterRules: rules, page: 1, ...reloading(t) })),
    setSortRules: (tabId, rules) => patchTab(tabId, (t) => ({ sortRules: rules, page: 1, ...reloading(t) })),
    setHiddenColumns: (tabId, names) => patchTab(tabId, () => ({ hiddenColumns: [...names] })),
    toggleHiddenColumn: (tabId, name) =>
      patchTab(tabId, (t) => ({
        hiddenColumns: t.hiddenColumns.includes(name)
          ? t.hiddenColumns.filter((n) => n !== name)
          : [...t.hiddenColumns, name],
      })),
    setSmartSortApplied: (tabId) => patchTab(tabId, () => ({ smartSortApplied: true })),

    loadTableTab: async (tabId) => {
      const tab = findTab(tabId);
      const connectionId = sessionConnection();
      if (!tab || tab.tabType !== 'table' || connectionId === null) return;
      if (requested.get(tabId) === tab.loadToken) return;
      const token = tab.loadToken;
      requested.set(tabId, token);
      const { schema, table, page, pageSize, filterRules, sortRules } = tab;
      // An answer counts only while no newer request was asked for.
      const current = () => findTab(tabId)?.loadToken === token;
      const askedAt = dataClock();
      try {
        const data = await getTableData(connectionId, schema, table, page, pageSize, filterRules, sortRules);
        if (!current()) return;
        get().setTabData(tabId, data);
        patchTab(tabId, () => ({ loadedAt: askedAt }));
        const loaded = findTab(tabId);
        if (loaded && !loaded.smartSortApplied && loaded.sortRules.length === 0) {
          const rule = smartSortRule(data.columns);
          if (rule) {
            get().setSmartSortApplied(tabId);
            get().setSortRules(tabId, [{ id: crypto.randomUUID(), ...rule }]);
          }
        }
      } catch (reason) {
        if (current()) get().setTabError(tabId, errorText(reason));
      }
    },

    refreshTab: (tabId) => patchTab(tabId, (t) => reloading(t)),
    reloadCommittedTables: (tables) =>
      set((s) => ({
        dataVersion: s.dataVersion + 1,
        tabs: s.tabs.map((t) =>
          t.tabType === 'table' && (tables === null || tables.some((c) => c.schema === t.schema && c.table === t.table))
            ? { ...t, ...reloading(t) }
            : t,
        ),
      })),
    toggleRowSelected: (tabId, key) =>
      patchTab(tabId, (t) => ({
        selectedKeys: t.selectedKeys.includes(key) ? t.selectedKeys.filter((k) => k !== key) : [...t.selectedKeys, key],
      })),
    setSelection: (tabId, keys) => patchTab(tabId, () => ({ selectedKeys: [...keys] })),

    runQuery: async (tabId, script) => {
      const tab = findTab(tabId);
      const connectionId = sessionConnection();
      if (!tab || connectionId === null) return;
      const text = script ?? (tab.query ?? '').trim();
      if (text === '') return;
      // Only the newest run of a tab may settle it: an older answer arriving late (a page still
      // loading when another script is started) would end the newer run's busy state.
      const run = (runCounts.get(tabId) ?? 0) + 1;
      runCounts.set(tabId, run);
      const current = () => runCounts.get(tabId) === run;
      get().setTabLoading(tabId, true);
      get().setTabLastRun(tabId, text);
      const { page, pageSize } = tab;
      try {
        const m = await executeQueryMulti(connectionId, text, page, pageSize);
        if (!current()) return;
        const first = m.result_sets[0];
        const data: QueryResult = first
          ? { ...first, execution_time_ms: m.execution_time_ms }
          : { columns: [], rows: [], total_rows: 0, page, page_size: pageSize, execution_time_ms: m.execution_time_ms };
        get().setTabData(tabId, data);
        get().setTabMulti(tabId, m);
        useQueryLibraryStore.getState().invalidateHistory(connectionId);
        if (isTreeChangingQuery(text, sqlDialectOf(sessionDbType()))) {
          const tree = useViewerTreeStore.getState();
          void tree.refreshTree(connectionId, tree.currentSchema);
        }
      } catch (reason) {
        useQueryLibraryStore.getState().invalidateHistory(connectionId);
        if (current()) get().setTabError(tabId, errorText(reason));
      }
    },

    runActiveQuery: () => {
      const tab = activeQueryTab();
      if (!tab) return;
      const text = (tab.query ?? '').trim();
      if (text === '') return;
      requestRun(text);
    },

    confirmWaiting: () => {
      const text = get().waitingScript;
      set({ waitingScript: null });
      const active = get().activeTabId;
      if (text !== null && active !== null) void get().runQuery(active, text);
    },

    dismissWaiting: () => set({ waitingScript: null }),

    pageTo: (tabId, page, pageSize) => {
      const tab = findTab(tabId);
      if (!tab) return;
      get().setQueryPaging(tabId, page, pageSize);
      // Paging repeats the script that made the rows on screen, so a changing one asks again.
      const text = tab.lastRunQuery ?? (tab.query ?? '').trim();
      if (text === '') return;
      if (changesDatabase(text)) set({ waitingScript: text });
      else void get().runQuery(tabId, text);
    },

    cancelRun: () => {
      const connectionId = sessionConnection();
      if (connectionId === null) return;
      cancelQuery(connectionId).then(
        () => notify('Query cancelled', 'info'),
        (reason: unknown) => notify(errorText(reason), 'error'),
      );
    },

    formatActiveQuery: () => {
      const tab = activeQueryTab();
      if (!tab) return;
      formatSql(tab.query ?? '', sessionDbType()).then(
        (formatted) => get().setTabQuery(tab.id, formatted),
        () => {},
      );
    },

    restoreQueryText: (text) => {
      const tab = activeQueryTab();
      if (tab) {
        get().setTabQuery(tab.id, text);
        return;
      }
      get().openQueryTab();
      nextFrame(() => {
        const active = get().activeTabId;
        if (active !== null) get().setTabQuery(active, text);
      });
    },

    runQueryFromHistory: (text) => {
      get().openQueryTab();
      nextFrame(() => {
        const active = get().activeTabId;
        if (active === null) return;
        get().setTabQuery(active, text);
        requestRun(text);
      });
    },

    requestExport: (sql, expectedRows = null) => set({ exportRequest: { sql, expectedRows } }),

    closeExport: () => set({ exportRequest: null }),

    reset: () => {
      tabCounter = 0;
      requested.clear();
      set(initialFields());
    },
  };
});

// A selection belongs to the tab on screen: whichever action shows another tab clears the rest.
useQueryTabsStore.subscribe((s, prev) => {
  if (s.activeTabId === prev.activeTabId || !s.tabs.some((t) => t.selectedKeys.length > 0 && t.id !== s.activeTabId))
    return;
  useQueryTabsStore.setState({
    tabs: s.tabs.map((t) => (t.selectedKeys.length > 0 && t.id !== s.activeTabId ? { ...t, selectedKeys: [] } : t)),
  });
});
