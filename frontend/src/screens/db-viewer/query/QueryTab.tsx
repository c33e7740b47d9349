// A query tab: toolbar, editor, and below a resizable pane with the answer of the last run.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { useConnectionsStore } from '../../../stores/connections-store';
import { useQueryTabsStore, type ViewerTab } from '../../../stores/query-tabs-store';
import { useSettingsStore } from '../../../stores/settings-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { PagingControls } from '../PagingControls';
import { EyeOffIcon, RefreshIcon } from '../viewer-icons';
import { MultiResultView } from './MultiResultView';
import { QueryToolbar } from './QueryToolbar';
import { ColumnMenu } from './ColumnMenu';
import { ResultsExportMenu } from './ResultsExportMenu';
import { resultRowKey, ResultsGrid } from './ResultsGrid';
import { isReadOnlyScript, sqlDialectOf } from '../../../lib/sql-script';

const QueryEditor = lazy(() => import('./QueryEditor'));

export { PAGE_SIZES, pagingOf } from '../../../lib/table-grid';

/** Results pane height and visibility, shared by every query tab while the viewer is shown. */
export interface ResultsPaneState {
  height: number;
  hidden: boolean;
  setHeight: (h: number) => void;
  setHidden: (flag: boolean) => void;
}

/** A run time: milliseconds with two decimals below a second, seconds with one below a minute, else minutes. */
export function formatRunTime(ms: number): string {
  if (ms < 1000) return `${ms.toFixed(2)} ms`;
  if (ms < 60000) return `${(ms / 1000).toFixed(1)} s`;
  return `${(ms / 60000).toFixed(1)} min`;
}

/** The text "Export all rows to file…" streams: the editor's text, with the row count when the rows on screen came from it. */
export function exportRequestOf(tab: ViewerTab): { sql: string; expectedRows: number | null } {
  const sql = tab.query ?? '';
  const sameText = tab.lastRunQuery !== undefined && tab.lastRunQuery === sql.trim();
  const single = !tab.multi || tab.multi.result_sets.length <= 1;
  return { sql, expectedRows: sameText && single && tab.data ? tab.data.total_rows : null };
}

export function defaultPaneHeight(): number {
  return Math.round((window.innerHeight || 800) * 0.4);
}

function ResultsToolbar({ tab, dbType }: { tab: ViewerTab; dbType: string }) {
  const { runQuery, pageTo, toggleHiddenColumn, requestExport } = useQueryTabsStore.getState();
  const data = tab.data;
  if (!data) return null;
  const total = data.total_rows ?? data.rows.length;
  return (
    <div className="kv-results-toolbar" role="toolbar" aria-label="Results">
      <ResultsExportMenu
        data={data}
        name={tab.table}
        engine={dbType}
        onExportAll={() => {
          const request = exportRequestOf(tab);
          requestExport(request.sql, request.expectedRows);
        }}
      />
      <button
        type="button"
        className="kv-vbtn"
        aria-label="Re-run query"
        data-tooltip={tab.loading ? 'Running…' : 'Re-trigger query'}
        onClick={() => void runQuery(tab.id)}
      >
        <RefreshIcon size={14} className={tab.loading ? 'kv-vspin' : undefined} />
      </button>
      <ColumnMenu
        columns={data.columns}
        hidden={tab.hiddenColumns}
        onToggle={(name) => toggleHiddenColumn(tab.id, name)}
      />
      {data.execution_time_ms !== null && (
        <span className="kv-results-toolbar__time" data-testid="results-time">
          {formatRunTime(data.execution_time_ms)}
        </span>
      )}
      <span className="kv-query-toolbar__spacer" />
      {tab.selectedKeys.length > 0 && (
        <span className="kv-data-toolbar__selected" data-testid="selected-count">
          {tab.selectedKeys.length} selected
        </span>
      )}
      <PagingControls
        total={total}
        page={tab.page}
        pageSize={tab.pageSize}
        onPage={(page) => pageTo(tab.id, page, tab.pageSize)}
        onPageSize={(size) => pageTo(tab.id, 1, size)}
      />
    </div>
  );
}

export function QueryTab({ tab, pane }: { tab: ViewerTab; pane: ResultsPaneState }) {
  const actions = useQueryTabsStore.getState();
  const setTabQuery = actions.setTabQuery;
  const connectionId = useViewerTreeStore((s) => s.connectionId) ?? '';
  const dbType = useConnectionsStore((s) => s.connections.find((c) => c.id === connectionId)?.db_type ?? 'postgresql');
  const refreshRate = useSettingsStore((s) => s.settings?.table_refresh_rate ?? 0);
  const areaRef = useRef<HTMLDivElement>(null);
  const [dragStart, setDragStart] = useState<{ y: number; h: number } | null>(null);
  const onChange = useCallback((text: string) => setTabQuery(tab.id, text), [setTabQuery, tab.id]);
  const { runActiveQuery, runQuery } = actions;
  const rowCount = tab.data?.rows.length ?? 0;
  const toggleRow = useCallback((key: string) => actions.toggleRowSelected(tab.id, key), [actions, tab.id]);
  const toggleAll = useCallback(() => {
    const all = rowCount > 0 && tab.selectedKeys.length === rowCount;
    actions.setSelection(tab.id, all ? [] : Array.from({ length: rowCount }, (_, i) => resultRowKey(i)));
  }, [actions, tab.id, tab.selectedKeys.length, rowCount]);

  // Repeat a read-only script by itself, counted from the end of the previous run.
  const lastRun = tab.lastRunQuery;
  useEffect(() => {
    if (refreshRate <= 0 || tab.loading || !lastRun || !isReadOnlyScript(lastRun, sqlDialectOf(dbType))) return;
    const timer = setTimeout(() => void runQuery(tab.id, lastRun), refreshRate);
    return () => clearTimeout(timer);
  }, [refreshRate, tab.loading, lastRun, tab.id, runQuery, dbType]);

  useEffect(() => {
    if (!dragStart) return;
    const onMove = (event: MouseEvent) => {
      const area = areaRef.current?.clientHeight ?? 0;
      const max = Math.max(120, area * 0.8);
      pane.setHeight(Math.min(max, Math.max(120, dragStart.h + (dragStart.y - event.clientY))));
    };
    const onUp = () => setDragStart(null);
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [dragStart, pane]);

  const multi = tab.multi;
  const showMulti = multi && (multi.result_sets.length > 1 || multi.notices.length > 0);

  return (
    <div className="kv-query-tab" ref={areaRef}>
      <QueryToolbar
        onRun={runActiveQuery}
        onFormat={actions.formatActiveQuery}
        connectionId={connectionId}
        onRestore={actions.restoreQueryText}
        onRunFromHistory={actions.runQueryFromHistory}
        dbType={dbType}
        isRunning={tab.loading}
        onCancel={actions.cancelRun}
        queryText={tab.query ?? ''}
      />
      <div className="kv-query-tab__editor">
        <Suspense fallback={<div className="kv-muted kv-pad">Loading editor...</div>}>
          <QueryEditor value={tab.query ?? ''} onChange={onChange} onRun={runActiveQuery} />
        </Suspense>
      </div>
      {tab.error !== null && (
        <div className="kv-query-error" role="alert" data-testid="query-error">
          {tab.error}
        </div>
      )}
      {pane.hidden ? (
        <button
          type="button"
          className="kv-results-show"
          aria-label="Show results"
          onClick={() => pane.setHidden(false)}
        >
          Show results
        </button>
      ) : (
        <div className="kv-results" style={{ height: pane.height }}>
          <div
            className="kv-results__handle"
            onMouseDown={(event) => setDragStart({ y: event.clientY, h: pane.height })}
            onDoubleClick={() => pane.setHeight(defaultPaneHeight())}
          >
            <button
              type="button"
              className="kv-vbtn kv-vbtn--tiny"
              aria-label="Hide results"
              onClick={() => pane.setHidden(true)}
            >
              <EyeOffIcon size={12} />
            </button>
          </div>
          <ResultsToolbar tab={tab} dbType={dbType} />
          <div className="kv-results__content">
            {showMulti && multi ? (
              <MultiResultView
                multi={multi}
                renderGrid={(result, height) => (
                  <ResultsGrid columns={result.columns} rows={result.rows} height={height} />
                )}
              />
            ) : tab.data ? (
              <ResultsGrid
                columns={tab.data.columns}
                rows={tab.data.rows}
                hiddenColumns={tab.hiddenColumns}
                selectedKeys={tab.selectedKeys}
                onToggleRow={toggleRow}
                onToggleAll={toggleAll}
              />
            ) : null}
          </div>
        </div>
      )}
    </div>
  );
}
