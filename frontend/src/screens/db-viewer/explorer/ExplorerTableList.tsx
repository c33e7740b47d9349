import { useCallback, useDeferredValue, useMemo, useState } from 'react';
import { VirtualList } from '../../../components/VirtualList';
import { getTableData } from '../../../ipc';
import type { ColumnInfo } from '../../../ipc';
import { useUiStore } from '../../../stores/ui-store';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { useViewerTreeStore, type ViewerTable } from '../../../stores/viewer-tree-store';
import { ChevronDownIcon, ChevronRightIcon, ColumnIcon, KeyIcon, TableIcon, ViewIcon } from '../viewer-icons';
import { abbreviateTypeName } from './abbreviate-type';
import { TableMenu } from './TableMenu';

export interface ExplorerTableListProps {
  filter: string;
  dbType: string;
}

// Heights before an item is drawn and measured, as it is drawn (db-viewer.css): a table's row, and
// each column line under it.
const ROW_HEIGHT = 28;
const COLUMN_HEIGHT = 20;
const keyOf = (t: ViewerTable) => `${t.schema}.${t.name}`;

function columnTitle(column: ColumnInfo): string {
  const ref = column.fk_ref;
  if (column.is_fk && ref && ref.length >= 2)
    return `${column.data_type} → ${ref[ref.length - 2]}.${ref[ref.length - 1]}`;
  return column.data_type;
}

export function ExplorerTableList({ filter, dbType }: ExplorerTableListProps) {
  const tables = useViewerTreeStore((s) => s.tables);
  const currentSchema = useViewerTreeStore((s) => s.currentSchema);
  const loading = useViewerTreeStore((s) => s.schemaTreeLoading);
  const openTab = useQueryTabsStore((s) => s.openTab);
  const connectionId = useUiStore((s) => s.activeConnectionId);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [columns, setColumns] = useState<ReadonlyMap<string, ColumnInfo[]>>(new Map());

  // Typing stays answered at once; the list follows the filter as soon as it can.
  const needle = useDeferredValue(filter).trim().toLowerCase();
  const rows = useMemo(
    () =>
      tables.filter(
        (t) =>
          (currentSchema === null || t.schema === currentSchema) &&
          (needle === '' || t.name.toLowerCase().includes(needle)),
      ),
    [tables, currentSchema, needle],
  );

  const estimateSize = useCallback(
    (t: ViewerTable) => {
      if (expanded.size === 0) return ROW_HEIGHT;
      const key = keyOf(t);
      if (!expanded.has(key)) return ROW_HEIGHT;
      return ROW_HEIGHT + COLUMN_HEIGHT * Math.max(1, columns.get(key)?.length ?? 0);
    },
    [expanded, columns],
  );

  if (rows.length === 0) {
    return <div className="kv-explorer-empty">{loading ? 'Loading…' : 'No tables'}</div>;
  }

  const toggle = (schema: string, name: string) => {
    const key = `${schema}.${name}`;
    const next = new Set(expanded);
    if (next.has(key)) {
      next.delete(key);
    } else {
      next.add(key);
      if (!columns.has(key) && connectionId) {
        getTableData(connectionId, schema, name, 1, 0, [], []).then(
          (result) => setColumns((m) => new Map(m).set(key, result.columns)),
          () => {},
        );
      }
    }
    setExpanded(next);
  };

  return (
    <VirtualList
      className="kv-table-list"
      label="Tables"
      items={rows}
      itemKey={keyOf}
      estimateSize={estimateSize}
      renderItem={(t, { key: slotKey, ...slot }) => {
        const key = keyOf(t);
        const open = expanded.has(key);
        const known = columns.get(key) ?? [];
        const isView = t.table_type === 'VIEW';
        return (
          <li key={slotKey} {...slot}>
            <div
              className="kv-table-row"
              role="button"
              tabIndex={0}
              onClick={() => openTab(t.schema, t.name)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && event.target === event.currentTarget) openTab(t.schema, t.name);
              }}
            >
              <button
                type="button"
                className="kv-vbtn kv-vbtn--tiny"
                aria-label={open ? 'Collapse' : 'Expand'}
                onClick={(event) => {
                  event.stopPropagation();
                  toggle(t.schema, t.name);
                }}
              >
                {open ? <ChevronDownIcon size={12} /> : <ChevronRightIcon size={12} />}
              </button>
              {isView ? <ViewIcon size={14} className="kv-muted" /> : <TableIcon size={14} className="kv-muted" />}
              <span className="kv-table-row__name">{t.name}</span>
              {isView && <span className="kv-table-row__badge">View</span>}
              <TableMenu
                schema={t.schema}
                table={t.name}
                connectionId={connectionId}
                dbType={dbType}
                columns={known}
                isView={isView}
                onOpenTab={openTab}
              />
            </div>
            {open && (
              <ul className="kv-column-list">
                {known.length === 0 ? (
                  <li className="kv-muted">No columns</li>
                ) : (
                  known.map((c) => (
                    <li key={c.name} className="kv-column-row" title={columnTitle(c)}>
                      {c.is_pk ? (
                        <KeyIcon size={12} className="kv-accent" />
                      ) : c.is_fk ? (
                        <KeyIcon size={12} className="kv-amber" />
                      ) : (
                        <ColumnIcon size={12} className="kv-muted" />
                      )}
                      <span className="kv-column-row__name">{c.name}</span>
                      <span className="kv-column-row__type" title={c.data_type}>
                        {abbreviateTypeName(c.data_type)}
                      </span>
                    </li>
                  ))
                )}
              </ul>
            )}
          </li>
        );
      }}
    />
  );
}
