import type { JsonValue } from '../../ipc/types/json';

/** Text of a non-null cell as csv, sql, md and xlsx write it. */
export function cellText(value: Exclude<JsonValue, null>): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  // Numbers take the same digits as the JSON export; objects and arrays their compact JSON.
  return JSON.stringify(value);
}

/** The row cut to the columns: a trailing row locator is never exported. */
export function rowCells(row: readonly JsonValue[], columnCount: number): JsonValue[] {
  const cells: JsonValue[] = [];
  for (let i = 0; i < columnCount; i++) cells.push(i < row.length ? (row[i] ?? null) : null);
  return cells;
}
