// The query tab's run flow: confirmation, runs, paging, cancel, format and the history hand-offs.
import { createContext, useCallback, useContext, useMemo, useState } from 'react';
import { cancelQuery, errorText, executeQueryMulti } from '../../../ipc';
import type { QueryResult } from '../../../ipc';
import { notify } from '../../../stores/notification-store';
import { useQueryLibraryStore } from '../../../stores/query-library-store';
import { useViewerStore } from '../../../stores/viewer-store';
import { isDestructiveQuery, isTreeChangingQuery } from './sql-script';

export interface QueryActions {
  connectionId: string;
  dbType: string;
  /** The script waiting for the user's confirmation, or null. */
  waitingScript: string | null;
  runActiveQuery: () => void;
  runScriptInTab: (tabId: string, text: string) => Promise<void>;
  confirmWaiting: () => void;
  dismissWaiting: () => void;
  /** Another page or page size of the tab's last script, run at once. */
  pageTo: (tabId: string, page: number, pageSize: number) => void;
  rerun: (tabId: string) => void;
  cancel: () => void;
  formatActiveQuery: () => void;
  restoreQueryText: (text: string) => void;
  runQueryFromHistory: (text: string) => void;
}

/** The formatter dialect: MySQL for the MySQL family, SQLite for SQLite, PostgreSQL otherwise. */
export function formatterDialect(dbType: string): 'mysql' | 'sqlite' | 'postgresql' {
  if (dbType === 'mysql' || dbType === 'mariadb') return 'mysql';
  if (dbType === 'sqlite') return 'sqlite';
  return 'postgresql';
}

export async function formatSql(text: string, dbType: string): Promise<string> {
  const { format } = await import('sql-formatter');
  return format(text, {
    language: formatterDialect(dbType),
    tabWidth: 2,
    keywordCase: 'preserve',
    identifierCase: 'preserve',
    dataTypeCase: 'preserve',
    functionCase: 'preserve',
    logicalOperatorNewline: 'before',
    linesBetweenQueries: 1,
    expressionWidth: 50,
  });
}

const nextFrame = (fn: () => void) => requestAnimationFrame(() => fn());

function activeQueryTab() {
  const s = useViewerStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  return tab && tab.tabType === 'query' ? tab : null;
}

export function useQueryActionsState(connectionId: string, dbType: string): QueryActions {
  const [waitingScript, setWaitingScript] = useState<string | null>(null);

  const runScriptInTab = useCallback(
    async (tabId: string, text: string) => {
      const store = useViewerStore.getState();
      const tab = store.tabs.find((t) => t.id === tabId);
      if (!tab) return;
      store.setTabLoading(tabId, true);
      store.setTabLastRun(tabId, text);
      const { page, pageSize } = tab;
      try {
        const m = await executeQueryMulti(connectionId, text, page, pageSize);
        const first = m.result_sets[0];
        const data: QueryResult = first
          ? { ...first, execution_time_ms: m.execution_time_ms }
          : { columns: [], rows: [], total_rows: 0, page, page_size: pageSize, execution_time_ms: m.execution_time_ms };
        const after = useViewerStore.getState();
        after.setTabData(tabId, data);
        after.setTabMulti(tabId, m);
        useQueryLibraryStore.getState().invalidateHistory(connectionId);
        if (isTreeChangingQuery(text)) {
          void after.refreshTree(connectionId, after.currentSchema);
        }
      } catch (reason) {
        useViewerStore.getState().setTabError(tabId, errorText(reason));
        useQueryLibraryStore.getState().invalidateHistory(connectionId);
      }
    },
    [connectionId],
  );

  // A flagged script waits for the dialog; any other runs at once in the active tab.
  const requestRun = useCallback(
    (text: string) => {
      if (isDestructiveQuery(text)) {
        setWaitingScript(text);
        return;
      }
      const active = useViewerStore.getState().activeTabId;
      if (active !== null) void runScriptInTab(active, text);
    },
    [runScriptInTab],
  );

  const runActiveQuery = useCallback(() => {
    const tab = activeQueryTab();
    if (!tab) return;
    const text = (tab.query ?? '').trim();
    if (text === '') return;
    requestRun(text);
  }, [requestRun]);

  const confirmWaiting = useCallback(() => {
    const text = waitingScript;
    setWaitingScript(null);
    const active = useViewerStore.getState().activeTabId;
    if (text !== null && active !== null) void runScriptInTab(active, text);
  }, [waitingScript, runScriptInTab]);

  const dismissWaiting = useCallback(() => setWaitingScript(null), []);

  const pageTo = useCallback(
    (tabId: string, page: number, pageSize: number) => {
      const store = useViewerStore.getState();
      const tab = store.tabs.find((t) => t.id === tabId);
      if (!tab) return;
      store.setQueryPaging(tabId, page, pageSize);
      // Paging repeats the script that made the rows on screen, so a changing one asks again.
      const text = tab.lastRunQuery ?? (tab.query ?? '').trim();
      if (text === '') return;
      if (isDestructiveQuery(text)) setWaitingScript(text);
      else void runScriptInTab(tabId, text);
    },
    [runScriptInTab],
  );

  const rerun = useCallback(
    (tabId: string) => {
      const tab = useViewerStore.getState().tabs.find((t) => t.id === tabId);
      const text = (tab?.query ?? '').trim();
      if (text !== '') void runScriptInTab(tabId, text);
    },
    [runScriptInTab],
  );

  const cancel = useCallback(() => {
    cancelQuery(connectionId).then(
      () => notify('Query cancelled', 'info'),
      (reason: unknown) => notify(errorText(reason), 'error'),
    );
  }, [connectionId]);

  const formatActiveQuery = useCallback(() => {
    const tab = activeQueryTab();
    if (!tab) return;
    formatSql(tab.query ?? '', dbType).then(
      (formatted) => useViewerStore.getState().setTabQuery(tab.id, formatted),
      () => {},
    );
  }, [dbType]);

  const restoreQueryText = useCallback((text: string) => {
    const tab = activeQueryTab();
    if (tab) {
      useViewerStore.getState().setTabQuery(tab.id, text);
      return;
    }
    useViewerStore.getState().openQueryTab();
    nextFrame(() => {
      const active = useViewerStore.getState().activeTabId;
      if (active !== null) useViewerStore.getState().setTabQuery(active, text);
    });
  }, []);

  const runQueryFromHistory = useCallback(
    (text: string) => {
      useViewerStore.getState().openQueryTab();
      nextFrame(() => {
        const active = useViewerStore.getState().activeTabId;
        if (active === null) return;
        useViewerStore.getState().setTabQuery(active, text);
        requestRun(text);
      });
    },
    [requestRun],
  );

  return useMemo(
    () => ({
      connectionId,
      dbType,
      waitingScript,
      runActiveQuery,
      runScriptInTab,
      confirmWaiting,
      dismissWaiting,
      pageTo,
      rerun,
      cancel,
      formatActiveQuery,
      restoreQueryText,
      runQueryFromHistory,
    }),
    [
      connectionId,
      dbType,
      waitingScript,
      runActiveQuery,
      runScriptInTab,
      confirmWaiting,
      dismissWaiting,
      pageTo,
      rerun,
      cancel,
      formatActiveQuery,
      restoreQueryText,
      runQueryFromHistory,
    ],
  );
}

export const QueryActionsContext = createContext<QueryActions | null>(null);

export function useQueryActions(): QueryActions {
  const actions = useContext(QueryActionsContext);
  if (!actions) throw new Error('query actions used outside the viewer');
  return actions;
}
