// The data grid of a table tab, and read-only of a query result: only the rows and columns in view
// are in the page. Edits never reach the server from here: a committed value is handed to the
// host's staging callbacks, and the host's staged overlay is drawn over the loaded rows.
import { useVirtualizer, type Rect, type Virtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { ColumnInfo, JsonValue } from '../../../ipc';
import {
  copyText,
  editorInitialText,
  isCellEditable,
  isNewRowCellEditable,
  isRowidKey,
  isJsonType,
  jsonCountLabel,
  moveFocus,
  sameAsLoaded,
  type AnchorRect,
  type CellPos,
  type FkOption,
  type FocusMove,
  type TabKind,
} from '../../../lib/table-grid';
import type { PendingChange, StagedOverlay } from '../../../stores/pending-changes-store';
import { abbreviateTypeName } from '../explorer/abbreviate-type';
import { KeyIcon } from '../viewer-icons';
import { CellEditor } from './CellEditor';
import { CellContextMenu, copyToClipboard, ForeignKeyPopover, JsonCellViewer, type FkTarget } from './CellPopovers';

export const SELECT_WIDTH = 40;
export const DEFAULT_COLUMN_WIDTH = 200;
export const MIN_COLUMN_WIDTH = 60;
export const MAX_COLUMN_WIDTH = 800;
export const ROW_HEIGHT = 36;
const OVERSCAN = 5;
// Defaults that keep their identity from render to render.
const NONE: readonly string[] = [];
const NO_ROWS: readonly PendingChange[] = [];

export interface EditorOptions {
  enums: Record<string, string[]>;
  fk: Record<string, { options: FkOption[]; placeholder: string }>;
}

export interface DataGridProps {
  columns: ColumnInfo[];
  /** The loaded rows (pending new rows are given apart, in `newRows`). */
  rows: JsonValue[][];
  hiddenColumns?: readonly string[];
  readOnly?: boolean;
  /** Fixed height in pixels; without it the grid fills its parent. */
  height?: number;
  label?: string;
  engine?: string;
  tabKind?: TabKind;
  connectionId?: string;
  schema?: string;
  /** Locator key of each loaded row, in row order (table tabs). */
  rowKeys?: readonly string[];
  newRows?: readonly PendingChange[];
  overlay?: StagedOverlay;
  selectedKeys?: readonly string[];
  onToggleRow?: (key: string) => void;
  onToggleAll?: () => void;
  /** A committed edit of a loaded row, already known to differ from the loaded value. */
  onStageEdit?: (position: number, column: string, value: JsonValue) => void;
  onNewRowEdit?: (changeId: string, column: string, value: JsonValue) => void;
  onViewRow?: (position: number) => void;
  editorOptions?: EditorOptions;
  rowHeight?: number;
}

type Popover =
  { kind: 'json'; value: JsonValue; anchor: AnchorRect } | { kind: 'fk'; target: FkTarget; anchor: AnchorRect } | null;

interface MenuState {
  row: number;
  col: number;
  left: number;
  top: number;
}

function fkRefOf(column: ColumnInfo): { table: string; column: string } | null {
  const ref = column.fk_ref;
  if (!column.is_fk || !ref || ref.length < 2) return null;
  return { table: ref[ref.length - 2] ?? '', column: ref[ref.length - 1] ?? '' };
}

function plainText(value: JsonValue | undefined): string {
  if (value === null || value === undefined) return 'NULL';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

interface CellViewProps {
  value: JsonValue | undefined;
  column: ColumnInfo;
  /** Shown in a pending new row for a column the insert leaves to the database. */
  autoCell: boolean;
  unset: boolean;
}

function CellContent({ value, column, autoCell, unset }: CellViewProps): {
  node: ReactNode;
  title: string;
  cls: string;
} {
  if (autoCell) return { node: 'auto', title: 'auto (default)', cls: ' kv-dgrid__cell--null' };
  if (unset) return { node: 'DEFAULT', title: 'default', cls: ' kv-dgrid__cell--null' };
  if (value === null || value === undefined) return { node: 'NULL', title: 'NULL', cls: ' kv-dgrid__cell--null' };
  if (isJsonType(column.data_type))
    return {
      node: (
        <>
          <span className="kv-dgrid__json-mark">{'{}'}</span> {jsonCountLabel(value)}
        </>
      ),
      title: 'Click to view JSON',
      cls: '',
    };
  const ref = fkRefOf(column);
  const text = plainText(value);
  if (ref)
    return {
      node: (
        <>
          <span
            className="kv-dgrid__fk-link"
            role="button"
            aria-label="Open FK reference"
            data-fk-open=""
            title={`FK → ${ref.table}.${ref.column}`}
          >
            ↗
          </span>
          <span className="kv-dgrid__fk-value">{text}</span>
        </>
      ),
      title: `FK → ${ref.table}.${ref.column}: ${text}`,
      cls: '',
    };
  return { node: text, title: text, cls: '' };
}

interface RowProps {
  gridRow: number;
  rowHeight: number;
  top: number;
  width: number;
  values: readonly JsonValue[];
  columns: readonly ColumnInfo[];
  shown: readonly number[];
  widths: readonly number[];
  virtualCols: readonly { index: number; start: number }[];
  staged: ReadonlyMap<string, JsonValue> | undefined;
  pendingCols: ReadonlySet<string> | undefined;
  failedCols: ReadonlySet<string> | undefined;
  justStaged: string | null;
  newRow: boolean;
  newRowSet: readonly string[] | null;
  /** A new row whose insert failed: the server's words, shown on its mark. */
  newRowError: string | null;
  /** Per shown column: a key that numbers itself when a new row leaves it out. */
  autoKeys: readonly boolean[];
  editableCols: readonly boolean[];
  deleted: boolean;
  selectable: boolean;
  selected: boolean;
  focusedCol: number;
  editor: { col: number; node: ReactNode } | null;
}

const Row = memo(
  function Row(props: RowProps) {
    const { gridRow, rowHeight, top, width, values, columns, shown, widths, virtualCols, staged, pendingCols } = props;
    const { justStaged, newRow, newRowSet, newRowError, editableCols, deleted, selectable, selected } = props;
    const { focusedCol, editor, autoKeys, failedCols } = props;
    let cls = 'kv-dgrid__row';
    if (selected) cls += ' kv-dgrid__row--selected';
    if (newRow) cls += ' kv-dgrid__row--new';
    if (newRowError !== null) cls += ' kv-dgrid__row--failed';
    if (deleted) cls += ' kv-dgrid__row--deleted';
    return (
      <div
        className={cls}
        role="row"
        aria-rowindex={gridRow + 2}
        aria-selected={selectable ? selected : undefined}
        data-pending={deleted ? 'delete' : newRow ? 'insert' : undefined}
        data-testid={newRow ? 'new-row' : undefined}
        data-status={newRowError !== null ? 'failed' : undefined}
        style={{ transform: `translateY(${top}px)`, width, height: rowHeight }}
      >
        {selectable && (
          <div className="kv-dgrid__select" role="gridcell">
            {newRow ? (
              <span
                className="kv-dgrid__plus"
                title={newRowError !== null ? `Insert failed: ${newRowError}` : 'New row'}
              >
                {newRowError !== null ? '!' : '+'}
              </span>
            ) : (
              <input
                type="checkbox"
                aria-label={`Select row ${gridRow + 1}`}
                checked={selected}
                data-select-row=""
                readOnly
              />
            )}
          </div>
        )}
        {virtualCols.map((vc, i) => {
          const c = shown[vc.index] ?? 0;
          const column = columns[c];
          if (!column) return null;
          const hasStaged = staged?.has(column.name) ?? false;
          const value = hasStaged ? staged?.get(column.name) : values[c];
          const editable = editableCols[vc.index] ?? false;
          const unset = newRow && editable && !(newRowSet?.includes(column.name) ?? false);
          const autoCell = newRow && (!editable || (unset && autoKeys[vc.index] === true));
          const view = CellContent({ value, column, autoCell, unset });
          const pending =
            (pendingCols?.has(column.name) ?? false) ||
            justStaged === column.name ||
            (newRow && (newRowSet?.includes(column.name) ?? false));
          const failed = !pending && (failedCols?.has(column.name) ?? false);
          let cellCls = `kv-dgrid__cell${view.cls}`;
          if (pending) cellCls += ' kv-dgrid__cell--pending';
          if (failed) cellCls += ' kv-dgrid__cell--failed';
          if (focusedCol === vc.index) cellCls += ' kv-dgrid__cell--focused';
          const editing = editor !== null && editor.col === vc.index;
          if (editing) cellCls += ' kv-dgrid__cell--editing';
          return (
            <div
              key={c}
              role="gridcell"
              className={cellCls}
              data-row={gridRow}
              data-col={vc.index}
              data-testid={pending ? 'pending-cell' : failed ? 'failed-cell' : undefined}
              aria-selected={focusedCol === vc.index}
              title={editing ? undefined : view.title}
              style={{ marginLeft: i === 0 ? vc.start : undefined, width: widths[vc.index] }}
            >
              {editing ? editor.node : view.node}
            </div>
          );
        })}
      </div>
    );
  },
  (a, b) => {
    // A row whose cells and marks are equal is not drawn again, whatever array it came in.
    for (const k of Object.keys(a) as (keyof RowProps)[]) {
      if (k === 'values') {
        if (a.values.length !== b.values.length || a.values.some((v, i) => v !== b.values[i])) return false;
      } else if (a[k] !== b[k]) return false;
    }
    return true;
  },
);

/** Sizes from the element, or a fallback where layout gives none (tests). */
function rectObserver(fallback: Rect) {
  return (instance: Virtualizer<HTMLDivElement, Element>, cb: (rect: Rect) => void) => {
    const el = instance.scrollElement;
    if (!el) return;
    const emit = () => cb({ width: el.clientWidth || fallback.width, height: el.clientHeight || fallback.height });
    emit();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(emit);
    observer.observe(el);
    return () => observer.disconnect();
  };
}

export function DataGrid(props: DataGridProps) {
  const { columns, rows, hiddenColumns = NONE, readOnly = false, height, label = 'Results' } = props;
  const { engine = 'postgresql', tabKind = 'query', connectionId = '', schema = '', rowKeys = NONE } = props;
  const { newRows = NO_ROWS, overlay, selectedKeys = NONE, onToggleRow, onToggleAll } = props;
  const { onStageEdit, onNewRowEdit, onViewRow, editorOptions, rowHeight = ROW_HEIGHT } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const [widthsByName, setWidthsByName] = useState<Record<string, number>>({});
  const [focus, setFocus] = useState<CellPos | null>(null);
  const [editing, setEditing] = useState<CellPos | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [popover, setPopover] = useState<Popover>(null);
  const [justStaged, setJustStaged] = useState<{ key: string; column: string } | null>(null);
  // Freshly loaded rows carry their own truth: the queue's overlay marks whatever is still pending.
  const [stagedOn, setStagedOn] = useState(rows);
  if (stagedOn !== rows) {
    setStagedOn(rows);
    setJustStaged(null);
  }

  const shown = useMemo(
    () => columns.map((_, i) => i).filter((i) => !hiddenColumns.includes(columns[i]?.name ?? '')),
    [columns, hiddenColumns],
  );
  const widths = useMemo(
    () => shown.map((i) => widthsByName[columns[i]?.name ?? ''] ?? DEFAULT_COLUMN_WIDTH),
    [shown, columns, widthsByName],
  );
  const editableCols = useMemo(
    () => shown.map((i) => (columns[i] ? isCellEditable(columns[i], tabKind, engine, readOnly, columns) : false)),
    [shown, columns, tabKind, engine, readOnly],
  );
  const autoKeys = useMemo(
    () => shown.map((i) => (columns[i] ? isRowidKey(columns[i], engine, columns) : false)),
    [shown, columns, engine],
  );
  const newRowEditableCols = useMemo(
    () => shown.map((i) => (columns[i] ? isNewRowCellEditable(columns[i], tabKind, engine, readOnly, columns) : false)),
    [shown, columns, tabKind, engine, readOnly],
  );
  const selectable = onToggleRow !== undefined;
  const newCount = newRows.length;
  const total = newCount + rows.length;
  const fallback = useMemo(() => ({ width: 1200, height: height ?? 400 }), [height]);
  const observeElementRect = useMemo(() => rectObserver(fallback), [fallback]);

  // The grid reads the virtualisers' items afresh on every render; nothing of theirs is memoised.
  // eslint-disable-next-line react-hooks/incompatible-library
  const rowVirtualizer = useVirtualizer({
    count: total,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: OVERSCAN,
    initialRect: fallback,
    observeElementRect,
  });
  const colVirtualizer = useVirtualizer({
    horizontal: true,
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => widths[i] ?? DEFAULT_COLUMN_WIDTH,
    overscan: 2,
    initialRect: fallback,
    observeElementRect,
  });
  useEffect(() => colVirtualizer.measure(), [widths, colVirtualizer]);

  // Focus, editor and menu start over when the shape of the grid changes.
  useEffect(() => {
    setFocus(null);
    setEditing(null);
    setMenu(null);
  }, [total, columns.length, hiddenColumns.length]);
  // A new page starts at its top.
  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [rows]);

  // What one grid row holds: a pending new row first, then the loaded rows.
  const newRowValues = useMemo(
    () =>
      newRows.map((c) =>
        columns.map((col) => (c.newData && col.name in c.newData ? (c.newData[col.name] ?? null) : null)),
      ),
    [newRows, columns],
  );
  const rowAt = useCallback(
    (gridRow: number) => {
      if (gridRow < newCount) {
        const change = newRows[gridRow];
        return { newRow: change ?? null, position: -1, values: newRowValues[gridRow] ?? [], key: '' };
      }
      const position = gridRow - newCount;
      return { newRow: null, position, values: rows[position] ?? [], key: rowKeys[position] ?? '' };
    },
    [newCount, newRows, newRowValues, rows, rowKeys],
  );

  const loadedValue = (gridRow: number, col: number): JsonValue | undefined => {
    const r = rowAt(gridRow);
    const c = shown[col];
    if (c === undefined) return undefined;
    return r.values[c];
  };
  const shownValue = (gridRow: number, col: number): JsonValue | undefined => {
    const r = rowAt(gridRow);
    const column = columns[shown[col] ?? -1];
    if (!column) return undefined;
    const staged = overlay?.values.get(r.key);
    return staged?.has(column.name) ? staged.get(column.name) : loadedValue(gridRow, col);
  };
  const cellRect = (gridRow: number, col: number): AnchorRect => {
    const el = scrollRef.current?.querySelector(`[data-row="${gridRow}"][data-col="${col}"]`);
    const r = el?.getBoundingClientRect();
    return r ? { left: r.left, top: r.top, bottom: r.bottom } : { left: 0, top: 0, bottom: 0 };
  };
  const isEditable = (gridRow: number, col: number) => {
    const r = rowAt(gridRow);
    if (!((r.newRow ? newRowEditableCols : editableCols)[col] ?? false)) return false;
    // A row without a usable locator cannot be named by a staged change.
    return r.newRow !== null || r.key !== '';
  };

  // Enter or Escape removes the editor's field, which leaves the focus on the page body: it comes
  // back to the grid, on the same cell, so arrows and Ctrl+S go on working. A click elsewhere that
  // closed the editor keeps its own focus.
  const closeEditor = () => {
    setEditing(null);
    requestAnimationFrame(() => {
      const active = document.activeElement;
      if (active === null || active === document.body || !active.isConnected)
        scrollRef.current?.focus({ preventScroll: true });
    });
  };

  const commit = (gridRow: number, col: number, value: string | null, untouched = false) => {
    closeEditor();
    const column = columns[shown[col] ?? -1];
    if (!column) return;
    if (value === null && !column.is_nullable) return;
    const r = rowAt(gridRow);
    if (r.newRow) {
      const set = r.newRow.newData ?? {};
      // A column the user never set stays out of the insert, also when its editor closes untouched.
      if (untouched && !(column.name in set)) return;
      if (column.name in set ? sameAsLoaded(value, set[column.name]) : false) return;
      onNewRowEdit?.(r.newRow.id, column.name, value);
    } else {
      if (sameAsLoaded(value, loadedValue(gridRow, col))) return;
      onStageEdit?.(r.position, column.name, value);
      setJustStaged({ key: r.key, column: column.name });
    }
  };

  const openEditor = (pos: CellPos) => {
    if (!isEditable(pos.row, pos.col)) return;
    setFocus(pos);
    setEditing(pos);
  };

  const openCellPopover = (gridRow: number, col: number, fk: boolean) => {
    const column = columns[shown[col] ?? -1];
    if (!column) return;
    // The reference is the row's loaded value; the JSON viewer shows what the cell shows.
    const value = fk ? loadedValue(gridRow, col) : shownValue(gridRow, col);
    if (fk) {
      const ref = fkRefOf(column);
      if (!ref || value === null || value === undefined) return;
      setPopover({
        kind: 'fk',
        target: { schema, table: ref.table, column: ref.column, value: plainText(value) },
        anchor: cellRect(gridRow, col),
      });
    } else if (isJsonType(column.data_type) && value !== undefined) {
      setPopover({ kind: 'json', value, anchor: cellRect(gridRow, col) });
    }
  };

  const cellOf = (target: EventTarget): CellPos | null => {
    const el = (target as HTMLElement).closest?.('[data-row][data-col]');
    if (!el) return null;
    return { row: Number(el.getAttribute('data-row')), col: Number(el.getAttribute('data-col')) };
  };

  const onClick = (event: React.MouseEvent) => {
    const target = event.target as HTMLElement;
    if (target.closest('[data-select-row]')) {
      const rowEl = target.closest('[role="row"]');
      const gridRow = Number(rowEl?.getAttribute('aria-rowindex') ?? 0) - 2;
      const r = rowAt(gridRow);
      if (!r.newRow && r.key !== '') onToggleRow?.(r.key);
      return;
    }
    const pos = cellOf(target);
    if (!pos || (editing && editing.row === pos.row && editing.col === pos.col)) return;
    setFocus(pos);
    scrollRef.current?.focus({ preventScroll: true });
    if (target.closest('[data-fk-open]')) openCellPopover(pos.row, pos.col, true);
    else openCellPopover(pos.row, pos.col, false);
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === 'Escape') {
      setEditing(null);
      setMenu(null);
      if (!editing) setFocus(null);
      return;
    }
    // Keys typed in the editor or a popover are theirs.
    if (!focus || editing || event.target !== scrollRef.current) return;
    const moves: Record<string, FocusMove> = {
      ArrowLeft: 'left',
      ArrowRight: 'right',
      ArrowUp: 'up',
      ArrowDown: 'down',
    };
    let move = moves[event.key];
    if (event.key === 'Tab') move = event.shiftKey ? 'shiftTab' : 'tab';
    if (move) {
      event.preventDefault();
      const next = moveFocus(focus, move, total, shown.length);
      setFocus(next);
      rowVirtualizer.scrollToIndex(next.row);
      colVirtualizer.scrollToIndex(next.col);
      return;
    }
    const column = columns[shown[focus.col] ?? -1];
    if ((event.key === 'Enter' || event.key === ' ') && column && isJsonType(column.data_type)) {
      event.preventDefault();
      openCellPopover(focus.row, focus.col, false);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      openEditor(focus);
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'c') {
      copyToClipboard(copyText(loadedValue(focus.row, focus.col)));
    }
  };

  const allSelected = rows.length > 0 && rowKeys.every((k) => selectedKeys.includes(k));
  const someSelected = selectedKeys.length > 0 && !allSelected;
  const selectAllRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (selectAllRef.current) selectAllRef.current.indeterminate = someSelected;
  }, [someSelected]);

  const startResize = (event: React.MouseEvent, name: string, width: number) => {
    event.preventDefault();
    event.stopPropagation();
    const x0 = event.clientX;
    const move = (e: MouseEvent) => {
      const w = Math.min(MAX_COLUMN_WIDTH, Math.max(MIN_COLUMN_WIDTH, width + e.clientX - x0));
      setWidthsByName((m) => ({ ...m, [name]: w }));
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  if (columns.length === 0)
    return <div className="kv-dgrid kv-dgrid--empty" style={height ? { height, flex: 'none' } : undefined} />;

  const lead = selectable ? SELECT_WIDTH : 0;
  const innerWidth = lead + colVirtualizer.getTotalSize();
  const virtualCols = colVirtualizer.getVirtualItems();
  const selected = new Set(selectedKeys);

  let editorNode: ReactNode = null;
  if (editing) {
    const column = columns[shown[editing.col] ?? -1];
    if (column) {
      const fk = editorOptions?.fk[column.name];
      const pos = editing;
      editorNode = (
        <CellEditor
          key={`${pos.row}:${pos.col}`}
          initialText={editorInitialText(shownValue(pos.row, pos.col))}
          dataType={column.data_type}
          nullable={column.is_nullable}
          enumLabels={editorOptions?.enums[column.name]}
          fkOptions={fk?.options}
          fkPlaceholder={fk?.placeholder}
          onCommit={(value, untouched) => commit(pos.row, pos.col, value, untouched)}
          onCancel={closeEditor}
        />
      );
    }
  }

  const menuRow = menu ? rowAt(menu.row) : null;
  const menuColumn = menu ? columns[shown[menu.col] ?? -1] : undefined;

  return (
    <div
      ref={scrollRef}
      className="kv-dgrid"
      role="grid"
      aria-label={label}
      aria-rowcount={total + 1}
      tabIndex={0}
      style={{ ...(height ? { height, flex: 'none' } : {}), '--kv-dgrid-line': `${rowHeight - 1}px` } as CSSProperties}
      onClick={onClick}
      onDoubleClick={(event) => {
        const pos = cellOf(event.target);
        if (pos) openEditor(pos);
      }}
      onContextMenu={(event) => {
        const pos = cellOf(event.target);
        if (!pos || tabKind !== 'table') return;
        event.preventDefault();
        setFocus(pos);
        const r = cellRect(pos.row, pos.col);
        setMenu({ row: pos.row, col: pos.col, left: r.left, top: r.bottom });
      }}
      onKeyDown={onKeyDown}
    >
      <div className="kv-dgrid__header" role="row" style={{ width: innerWidth }}>
        {selectable && (
          <div className="kv-dgrid__select kv-dgrid__head" role="columnheader">
            <input
              ref={selectAllRef}
              type="checkbox"
              aria-label="Select all rows"
              checked={allSelected}
              onChange={() => onToggleAll?.()}
            />
          </div>
        )}
        {virtualCols.map((vc) => {
          const column = columns[shown[vc.index] ?? -1];
          if (!column) return null;
          const width = widths[vc.index] ?? DEFAULT_COLUMN_WIDTH;
          return (
            <div
              key={column.name}
              role="columnheader"
              className="kv-dgrid__head"
              data-col={vc.index}
              style={{ left: lead + vc.start, width }}
            >
              {column.is_pk && <KeyIcon size={11} className="kv-accent" aria-label="Primary key" role="img" />}
              {column.is_fk && <KeyIcon size={11} className="kv-amber" aria-label="Foreign key" role="img" />}
              <span className="kv-dgrid__head-name">{column.name}</span>
              <span className="kv-dgrid__head-type" title={column.data_type}>
                {abbreviateTypeName(column.data_type)}
              </span>
              <span
                className="kv-dgrid__resize"
                onMouseDown={(event) => startResize(event, column.name, width)}
                onDoubleClick={(event) => {
                  event.stopPropagation();
                  setWidthsByName((m) => ({ ...m, [column.name]: DEFAULT_COLUMN_WIDTH }));
                }}
              />
            </div>
          );
        })}
      </div>
      {total === 0 ? (
        <div className="kv-dgrid__none">No rows in result set</div>
      ) : (
        <div className="kv-dgrid__body" style={{ height: rowVirtualizer.getTotalSize(), width: innerWidth }}>
          {rowVirtualizer.getVirtualItems().map((vr) => {
            const r = rowAt(vr.index);
            const isNew = r.newRow !== null;
            const staged = isNew ? undefined : overlay?.values.get(r.key);
            return (
              <Row
                key={isNew ? (r.newRow?.id ?? vr.index) : `r${vr.index}`}
                gridRow={vr.index}
                rowHeight={rowHeight}
                top={vr.start}
                width={innerWidth}
                values={r.values}
                columns={columns}
                shown={shown}
                widths={widths}
                virtualCols={virtualCols}
                staged={staged}
                pendingCols={isNew ? undefined : overlay?.pending.get(r.key)}
                failedCols={isNew ? undefined : overlay?.failed.get(r.key)}
                justStaged={!isNew && justStaged?.key === r.key && r.key !== '' ? justStaged.column : null}
                newRow={isNew}
                newRowSet={isNew ? Object.keys(r.newRow?.newData ?? {}) : null}
                newRowError={r.newRow?.status === 'failed' ? (r.newRow.error ?? '') : null}
                editableCols={isNew ? newRowEditableCols : editableCols}
                autoKeys={autoKeys}
                deleted={!isNew && r.key !== '' && (overlay?.deleted.has(r.key) ?? false)}
                selectable={selectable}
                selected={!isNew && r.key !== '' && selected.has(r.key)}
                focusedCol={focus?.row === vr.index ? focus.col : -1}
                editor={editing?.row === vr.index ? { col: editing.col, node: editorNode } : null}
              />
            );
          })}
        </div>
      )}
      {menu &&
        menuRow &&
        menuColumn &&
        createPortal(
          <CellContextMenu
            anchor={{ left: menu.left, top: menu.top }}
            flags={{
              editable: isEditable(menu.row, menu.col),
              json: isJsonType(menuColumn.data_type),
              fk: fkRefOf(menuColumn) !== null,
              nullable: menuColumn.is_nullable,
              newRow: menuRow.newRow !== null,
            }}
            actions={{
              copy: () => copyToClipboard(copyText(loadedValue(menu.row, menu.col))),
              viewRow: () => onViewRow?.(menuRow.position),
              selectRow: () => menuRow.key !== '' && onToggleRow?.(menuRow.key),
              edit: () => openEditor({ row: menu.row, col: menu.col }),
              setNull: () => {
                const v = shownValue(menu.row, menu.col);
                if (menuRow.newRow || (v !== null && v !== undefined)) commit(menu.row, menu.col, null);
              },
              openFk: () => openCellPopover(menu.row, menu.col, true),
            }}
            onClose={() => setMenu(null)}
          />,
          document.body,
        )}
      {popover?.kind === 'json' &&
        createPortal(
          <JsonCellViewer value={popover.value} anchor={popover.anchor} onClose={() => setPopover(null)} />,
          document.body,
        )}
      {popover?.kind === 'fk' &&
        createPortal(
          <ForeignKeyPopover
            connectionId={connectionId}
            target={popover.target}
            anchor={popover.anchor}
            onClose={() => setPopover(null)}
          />,
          document.body,
        )}
    </div>
  );
}
