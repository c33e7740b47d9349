// The toolbar over a table tab's grid: insert row, refresh by hand or on a timer, the filter and
// sort editors, the export slot, the selection's actions, the column menu and paging.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Menu, MenuItem } from '../../../components/Menu';
import type { ColumnInfo, FilterRule, JsonValue, SortRule } from '../../../ipc';
import { REFRESH_RATES, rowsAsCsv, rowsAsJson, rowsAsSqlInsert } from '../../../lib/table-grid';
import type { ViewerTab } from '../../../stores/query-tabs-store';
import { ColumnMenu } from '../query/ColumnMenu';
import { PagingControls } from '../PagingControls';
import { CheckIcon, PlusIcon, RefreshIcon } from '../viewer-icons';
import { copyToClipboard } from './CellPopovers';
import { ColumnFiltersEditor, SortRulesEditor } from './RuleEditors';

export interface RowActionsProps {
  schema: string;
  table: string;
  engine: string;
  columns: readonly ColumnInfo[];
  /** The selected loaded rows, in row order. */
  rows: readonly JsonValue[][];
  onDelete: (() => void) | null;
}

export function RowActionsMenu({ schema, table, engine, columns, rows, onDelete }: RowActionsProps) {
  return (
    <Menu
      label="Row actions"
      className="kv-history"
      trigger={() => <>Actions</>}
      triggerClassName={(open) => `kv-vbtn kv-vbtn--text${open ? ' kv-vbtn--on' : ''}`}
      popupClassName="kv-history__dropdown kv-row-actions"
      closeOnEscape
    >
      {(close) => {
        const copy = (text: string) => {
          copyToClipboard(text);
          close();
        };
        return (
          <>
            <MenuItem onSelect={() => copy(rowsAsJson(columns, rows))}>Copy as JSON</MenuItem>
            <MenuItem onSelect={() => copy(rowsAsCsv(columns, rows))}>Copy as CSV</MenuItem>
            <MenuItem onSelect={() => copy(rowsAsSqlInsert(schema, table, columns, rows, engine))}>
              Copy as SQL INSERT
            </MenuItem>
            {onDelete && (
              <MenuItem
                danger
                onSelect={() => {
                  onDelete();
                  close();
                }}
              >
                Delete selected rows
              </MenuItem>
            )}
          </>
        );
      }}
    </Menu>
  );
}

export interface DataToolbarProps {
  tab: ViewerTab;
  engine: string;
  isView: boolean;
  /** Auto-refresh period in milliseconds (0 = off), kept by the tab area across table tabs. */
  refreshRate: number;
  onRefreshRate: (ms: number) => void;
  selectedRows: readonly JsonValue[][];
  canEdit: boolean;
  onInsertRow: () => void;
  onRefresh: () => void;
  onDeleteSelected: () => void;
  onClearSelection: () => void;
  onFilterRules: (rules: FilterRule[]) => void;
  onSortRules: (rules: SortRule[]) => void;
  onToggleColumn: (name: string) => void;
  onPage: (page: number) => void;
  onPageSize: (size: number) => void;
  /** Where the export menu is mounted. */
  exportSlot?: ReactNode;
}

function RuleButton({
  label,
  count,
  children,
}: {
  label: string;
  count: number;
  children: (
    open: boolean,
    setOpen: (o: boolean) => void,
    wrapper: React.RefObject<HTMLDivElement | null>,
  ) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  return (
    <div className="kv-rule-anchor" ref={wrapper}>
      <button
        type="button"
        className={`kv-vbtn kv-vbtn--text${open ? ' kv-vbtn--on' : ''}`}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {label}
        {count > 0 && <span className="kv-badge">{count}</span>}
      </button>
      {children(open, setOpen, wrapper)}
    </div>
  );
}

export function DataToolbar(props: DataToolbarProps) {
  const { tab, engine, isView, refreshRate: rate, onRefreshRate: setRate, selectedRows, canEdit, exportSlot } = props;
  const columns = tab.data?.columns ?? [];
  const { onRefresh } = props;

  // One-shot timer, armed again after each load and whenever the rate or the tab changes.
  useEffect(() => {
    if (rate <= 0 || tab.loading) return;
    const timer = setTimeout(onRefresh, rate);
    return () => clearTimeout(timer);
  }, [rate, tab.loading, tab.id, tab.loadToken, onRefresh]);

  const total = tab.data ? (tab.data.total_rows ?? tab.data.rows.length) : 0;
  const rateLabel = rate === 0 ? 'Off' : `${rate / 1000}s`;
  return (
    <div className="kv-results-toolbar kv-data-toolbar" role="toolbar" aria-label="Table data">
      {tab.loading && <div className="kv-data-toolbar__pulse" data-testid="refresh-pulse" />}
      {!isView && canEdit && (
        <button type="button" className="kv-vbtn kv-vbtn--text" onClick={props.onInsertRow}>
          <PlusIcon size={13} /> Insert row
        </button>
      )}
      <button
        type="button"
        className="kv-vbtn"
        aria-label="Refresh table"
        data-tooltip={tab.loading ? 'Refreshing…' : 'Refresh'}
        onClick={onRefresh}
      >
        <RefreshIcon size={14} className={tab.loading ? 'kv-vspin' : undefined} />
      </button>
      <Menu
        label="Auto-refresh rate"
        className="kv-history"
        trigger={() => <>{rate === 0 ? 'Auto-refresh: Off' : `Auto-refresh: ${rate / 1000}s`}</>}
        triggerClassName={(open) => `kv-vbtn kv-vbtn--text${open ? ' kv-vbtn--on' : ''}`}
        triggerLabel={`Auto-refresh: ${rateLabel}`}
        popupClassName="kv-history__dropdown"
        closeOnEscape
      >
        {(close) =>
          REFRESH_RATES.map((r) => (
            <MenuItem
              key={r.ms}
              icon={r.ms === rate ? <CheckIcon size={12} /> : <span />}
              onSelect={() => {
                setRate(r.ms);
                close();
              }}
            >
              {r.label}
            </MenuItem>
          ))
        }
      </Menu>
      <span className="kv-data-toolbar__divider" />
      <RuleButton label="Column filters" count={tab.filterRules.length}>
        {(open, setOpen, wrapper) => (
          <ColumnFiltersEditor
            columns={columns}
            rules={tab.filterRules}
            onChange={props.onFilterRules}
            open={open}
            setOpen={setOpen}
            wrapper={wrapper}
          />
        )}
      </RuleButton>
      <RuleButton label="Sort rules" count={tab.sortRules.length}>
        {(open, setOpen, wrapper) => (
          <SortRulesEditor
            columns={columns}
            rules={tab.sortRules}
            onChange={props.onSortRules}
            open={open}
            setOpen={setOpen}
            wrapper={wrapper}
          />
        )}
      </RuleButton>
      {exportSlot}
      <span className="kv-query-toolbar__spacer" />
      {selectedRows.length > 0 && (
        <>
          <span className="kv-data-toolbar__selected" data-testid="selected-count">
            {selectedRows.length} selected
          </span>
          <RowActionsMenu
            schema={tab.schema}
            table={tab.table}
            engine={engine}
            columns={columns}
            rows={selectedRows}
            onDelete={!isView ? props.onDeleteSelected : null}
          />
          <button type="button" className="kv-vbtn kv-vbtn--text" onClick={props.onClearSelection}>
            Clear selection
          </button>
        </>
      )}
      <ColumnMenu columns={columns} hidden={tab.hiddenColumns} onToggle={props.onToggleColumn} />
      <PagingControls
        total={total}
        page={tab.page}
        pageSize={tab.pageSize}
        onPage={props.onPage}
        onPageSize={props.onPageSize}
      />
    </div>
  );
}
