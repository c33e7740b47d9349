import type { JsonValue } from '../../ipc/types/json';
import { exportFormatInfo } from './formats';
import { buildCsv, buildJson, buildMarkdown, buildSql, quoteIdentifier, type ExportColumn } from './text-writers';
import { buildXlsxPackage, XLSX_CELL_LIMIT } from './xlsx';

export interface ExportFile {
  fileName: string;
  mediaType: string;
  /** Text for the text formats (written as UTF-8 without BOM), bytes for xlsx. */
  data: string | Uint8Array;
  /** Cells cut to the spreadsheet limit (xlsx only). */
  cutCells: number;
}

/** What the SQL script inserts into: the engine, and the table when the rows come from one. */
export interface ExportSource {
  engine: string;
  schema?: string | null;
  table?: string | null;
}

/** The file a grid export hands to the download; null for an unknown format. */
export function buildExportFile(
  rows: readonly (readonly JsonValue[])[],
  columns: readonly ExportColumn[],
  format: string,
  name: string,
  source: ExportSource = { engine: 'postgresql' },
): ExportFile | null {
  const info = exportFormatInfo(format);
  if (!info) return null;
  let data: string | Uint8Array;
  let cutCells = 0;
  switch (info.format) {
    case 'json':
      data = buildJson(columns, rows);
      break;
    case 'csv':
      data = buildCsv(columns, rows);
      break;
    case 'sql':
      data = buildSql(columns, rows, name, {
        engine: source.engine,
        schema: source.table ? source.schema : null,
        table: source.table || name,
      });
      break;
    case 'md':
      data = buildMarkdown(columns, rows);
      break;
    case 'xlsx':
      ({ bytes: data, cutCells } = buildXlsxPackage(columns, rows));
      break;
  }
  return { fileName: `${name}.${info.extension}`, mediaType: info.mediaType, data, cutCells };
}

/** Toast text after a grid export of n rows. */
export function exportedMessage(n: number, label: string): string {
  return `Exported ${n} row${n === 1 ? '' : 's'} as ${label}`;
}

/** The toast's note when spreadsheet cells had to be cut; empty when none were. */
export function cutCellsNote(cutCells: number): string {
  if (cutCells === 0) return '';
  const limit = XLSX_CELL_LIMIT.toLocaleString('en-US');
  return ` (${cutCells} cell${cutCells === 1 ? '' : 's'} cut to ${limit} characters)`;
}

/** Toast text after an explorer export; names the cut when the table holds more rows. */
export function exportedFromTableMessage(n: number, label: string, totalRows: number): string {
  const cut = totalRows > n ? ` (first ${n} of ${totalRows})` : '';
  return exportedMessage(n, label) + cut;
}

/** Bytes of the file: text as UTF-8 without a byte-order mark. */
export function exportFileBytes(file: ExportFile): Uint8Array {
  return typeof file.data === 'string' ? new TextEncoder().encode(file.data) : file.data;
}

/** Query for the streaming export of a whole table. */
export function tableSelectAllSql(engine: string, schema: string, table: string): string {
  return `SELECT * FROM ${quoteIdentifier(engine, schema)}.${quoteIdentifier(engine, table)}`;
}
