// A read-only grid of one result set: the table tabs' grid without selection, editing or staging.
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
}

export function ResultsGrid({ columns, rows, hiddenColumns = [], height, label = 'Results' }: ResultsGridProps) {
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
    />
  );
}
