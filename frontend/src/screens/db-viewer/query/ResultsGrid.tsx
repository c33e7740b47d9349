// A read-only grid of one result set: the table tabs' grid without editing or staging; its rows
// are selectable when the host keeps a selection.
import { useMemo } from 'react';
import type { ColumnInfo, JsonValue } from '../../../ipc';
import { DataGrid } from '../table-data/DataGrid';

export const ROW_HEIGHT = 28;

export interface ResultsGridProps {
  columns: ColumnInfo[];
  rows: JsonValue[][];
  hiddenColumns?: readonly string[];
  /** Fixed height in pixels; without it the grid fills its parent. */
  height?: number;
  label?: string;
  /** Selected rows, keyed by `resultRowKey`; without `onToggleRow` the grid has no check boxes. */
  selectedKeys?: readonly string[];
  onToggleRow?: (key: string) => void;
  onToggleAll?: () => void;
}

/** A result row's selection key: its position in the page. */
export const resultRowKey = (position: number): string => `#${position}`;

export function ResultsGrid(props: ResultsGridProps) {
  const {
    columns,
    rows,
    hiddenColumns = [],
    height,
    label = 'Results',
    selectedKeys,
    onToggleRow,
    onToggleAll,
  } = props;
  const rowKeys = useMemo(() => (onToggleRow ? rows.map((_, i) => resultRowKey(i)) : undefined), [rows, onToggleRow]);
  return (
    <DataGrid
      columns={columns}
      rows={rows}
      hiddenColumns={hiddenColumns}
      height={height}
      label={label}
      readOnly
      tabKind="query"
      rowHeight={ROW_HEIGHT}
      rowKeys={rowKeys}
      selectedKeys={selectedKeys}
      onToggleRow={onToggleRow}
      onToggleAll={onToggleAll}
    />
  );
}
