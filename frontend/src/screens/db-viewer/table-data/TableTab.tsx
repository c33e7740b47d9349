// A table tab: the error strip, the toolbar and the grid of one page of the table, with the
// staged changes of that table drawn over it. Edits, new rows and deletes go into the pending
// changes; nothing here writes to the server.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { getEnums, getTableData } from '../../../ipc';
import type { ColumnInfo, EnumInfo, JsonValue } from '../../../ipc';
import { buildFkOptions, getLocator, locatorKey, rowObject } from '../../../lib/table-grid';
import { stagedOverlay, usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useQueryTabsStore, type ViewerTab } from '../../../stores/query-tabs-store';
import { RowDetailPanel } from './CellPopovers';
import { DataGrid, type EditorOptions } from './DataGrid';
import { DataToolbar } from './DataToolbar';

// Enum lists per connection, database and schema while the viewer is shown; failures are not kept.
const enumCache = new Map<string, EnumInfo[]>();

export function clearEnumCache(): void {
  enumCache.clear();
}

async function enumsOf(connectionId: string, database: string, schema: string): Promise<EnumInfo[]> {
  const key = `${connectionId}\u0000${database}\u0000${schema}`;
  const cached = enumCache.get(key);
  if (cached) return cached;
  try {
    const list = await getEnums(connectionId, schema);
    enumCache.set(key, list);
    return list;
  } catch {
    return [];
  }
}

async function editorOptionsFor(
  connectionId: string,
  database: string,
  schema: string,
  columns: readonly ColumnInfo[],
) {
  const options: EditorOptions = { enums: {}, fk: {} };
  const enums = await enumsOf(connectionId, database, schema);
  for (const c of columns) {
    const e = enums.find((en) => en.name === c.data_type);
    if (e) options.enums[c.name] = e.labels;
  }
  await Promise.all(
    columns.map(async (c) => {
      const ref = c.fk_ref;
      if (!c.is_fk || !ref || ref.length < 2) return;
      const table = ref[ref.length - 2] ?? '';
      const column = ref[ref.length - 1] ?? '';
      try {
        const page = await getTableData(connectionId, schema, table, 1, 50, [], []);
        const list = buildFkOptions(page.columns, page.rows, column);
        if (list.length > 0) options.fk[c.name] = { options: list, placeholder: `Search ${table}…` };
      } catch {
        // Without options the editor offers free input.
      }
    }),
  );
  return options;
}

export interface TableTabProps {
  tab: ViewerTab;
  connectionId: string;
  engine: string;
  isView: boolean;
  refreshRate: number;
  onRefreshRate: (ms: number) => void;
  exportSlot?: ReactNode;
}

export function TableTab({ tab, connectionId, engine, isView, refreshRate, onRefreshRate, exportSlot }: TableTabProps) {
  const store = useQueryTabsStore.getState();
  const queue = usePendingChangesStore((s) => s.changesQueue);
  const stagingConnection = usePendingChangesStore((s) => s.stagingConnectionId);
  const stagingDatabase = usePendingChangesStore((s) => s.stagingDatabase);
  // The database the session is on once a switch is done, not the one a running switch heads for:
  // options asked for in between would be the old database's.
  const database = stagingDatabase ?? '';
  const [detail, setDetail] = useState<number | null>(null);
  const [editorOptions, setEditorOptions] = useState<EditorOptions | undefined>(undefined);

  useEffect(() => {
    if (tab.loading && tab.error === null) void useQueryTabsStore.getState().loadTableTab(tab.id);
  }, [tab.id, tab.loading, tab.error, tab.loadToken]);

  const columns = useMemo(() => tab.data?.columns ?? [], [tab.data]);
  const rows = useMemo(() => tab.data?.rows ?? [], [tab.data]);
  const hasData = tab.data !== null;
  const columnsKey = columns.map((c) => `${c.name}:${c.data_type}`).join(',');
  useEffect(() => {
    if (!hasData || isView) return;
    let live = true;
    void editorOptionsFor(connectionId, database, tab.schema, columns).then((o) => live && setEditorOptions(o));
    return () => {
      live = false;
    };
    // The options follow the connection, the tab and its columns, not every page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connectionId, database, tab.id, tab.schema, hasData, isView, columnsKey]);

  const locators = useMemo(() => rows.map((row) => getLocator(row, columns, engine)), [rows, columns, engine]);
  // A row without any locator (MySQL/MariaDB, no key) is still selectable by its position.
  const rowKeys = useMemo(
    () => locators.map((l, i) => (Object.keys(l).length > 0 ? locatorKey(l) : `#${i}`)),
    [locators],
  );
  const overlay = useMemo(
    () => stagedOverlay(queue, tab.schema, tab.table, stagingConnection, stagingDatabase, tab.loadedAt),
    [queue, tab.schema, tab.table, stagingConnection, stagingDatabase, tab.loadedAt],
  );
  const selectedRows = useMemo(
    () => rows.filter((_, i) => tab.selectedKeys.includes(rowKeys[i] ?? '')),
    [rows, rowKeys, tab.selectedKeys],
  );

  const onRefresh = useCallback(() => useQueryTabsStore.getState().refreshTab(tab.id), [tab.id]);
  const stageEdit = useCallback(
    (position: number, column: string, value: JsonValue) => {
      const row = rows[position];
      const locator = locators[position];
      if (!row || !locator) return;
      const loaded = row[columns.findIndex((c) => c.name === column)] ?? null;
      usePendingChangesStore.getState().stageCellEdit({
        schema: tab.schema,
        table: tab.table,
        primaryKey: locator,
        oldData: { [column]: loaded },
        newData: { [column]: value },
      });
    },
    [rows, locators, columns, tab.schema, tab.table],
  );
  const newRowEdit = useCallback(
    (id: string, column: string, value: JsonValue) =>
      usePendingChangesStore.getState().setNewRowValue(id, column, value),
    [],
  );
  const toggleRow = useCallback((key: string) => useQueryTabsStore.getState().toggleRowSelected(tab.id, key), [tab.id]);
  const toggleAll = useCallback(() => {
    const all = rowKeys.length > 0 && rowKeys.every((k) => tab.selectedKeys.includes(k));
    useQueryTabsStore.getState().setSelection(tab.id, all ? [] : [...rowKeys]);
  }, [rowKeys, tab.id, tab.selectedKeys]);

  const deleteSelected = () => {
    const picked = rows
      .map((row, i) => ({ row, i }))
      .filter(({ i }) => tab.selectedKeys.includes(rowKeys[i] ?? ''))
      .map(({ row, i }) => ({ primaryKey: locators[i] ?? {}, oldData: rowObject(columns, row) }));
    usePendingChangesStore.getState().stageRowDeletes(tab.schema, tab.table, picked);
    store.setSelection(tab.id, []);
  };
  const insertRow = () => {
    usePendingChangesStore.getState().stageInsertRow(tab.schema, tab.table);
    store.openTab(tab.schema, tab.table);
  };

  const detailRow = detail !== null ? rows[detail] : undefined;
  return (
    <div className="kv-table-tab" data-editor-options={editorOptions ? 'ready' : 'loading'}>
      {tab.error !== null && (
        <div className="kv-query-error kv-table-tab__error" role="alert" data-testid="table-error">
          <span>{tab.error}</span>
          <button type="button" className="kv-vbtn kv-vbtn--text" onClick={onRefresh}>
            Retry
          </button>
        </div>
      )}
      <DataToolbar
        tab={tab}
        engine={engine}
        isView={isView}
        refreshRate={refreshRate}
        onRefreshRate={onRefreshRate}
        selectedRows={selectedRows}
        canEdit={!isView}
        onInsertRow={insertRow}
        onRefresh={onRefresh}
        onDeleteSelected={deleteSelected}
        onClearSelection={() => store.setSelection(tab.id, [])}
        onFilterRules={(rules) => store.setFilterRules(tab.id, rules)}
        onSortRules={(rules) => store.setSortRules(tab.id, rules)}
        onToggleColumn={(name) => store.toggleHiddenColumn(tab.id, name)}
        onPage={(page) => store.setPage(tab.id, page)}
        onPageSize={(size) => store.setPageSize(tab.id, size)}
        exportSlot={exportSlot}
      />
      <div className="kv-table-tab__grid">
        {tab.data === null && tab.loading ? (
          <div className="kv-muted kv-pad">Loading…</div>
        ) : (
          <DataGrid
            columns={columns}
            rows={rows}
            hiddenColumns={tab.hiddenColumns}
            readOnly={isView}
            label={`${tab.table} data`}
            engine={engine}
            tabKind="table"
            connectionId={connectionId}
            schema={tab.schema}
            rowKeys={rowKeys}
            newRows={isView ? [] : overlay.newRows}
            overlay={overlay}
            selectedKeys={tab.selectedKeys}
            onToggleRow={toggleRow}
            onToggleAll={toggleAll}
            onStageEdit={stageEdit}
            onNewRowEdit={newRowEdit}
            onViewRow={setDetail}
            editorOptions={editorOptions}
          />
        )}
      </div>
      {detailRow && <RowDetailPanel columns={columns} row={detailRow} onClose={() => setDetail(null)} />}
    </div>
  );
}
