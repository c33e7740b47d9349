import type { JsonValue } from '../../ipc/types/json';
import { exportFormatInfo } from './formats';
import { buildCsv, buildJson, buildMarkdown, buildSql, type ExportColumn } from './text-writers';
import { buildXlsxWorkbook } from './xlsx';

export interface ExportFile {
  fileName: string;
  mediaType: string;
  /** Text for the text formats (written as UTF-8 without BOM), bytes for xlsx. */
  data: string | Uint8Array;
}

/** The file a grid export hands to the download; null for an unknown format. */
export function buildExportFile(
  rows: readonly (readonly JsonValue[])[],
  columns: readonly ExportColumn[],
  format: string,
  name: string,
): ExportFile | null {
  const info = exportFormatInfo(format);
  if (!info) return null;
  let data: string | Uint8Array;
  switch (info.format) {
    case 'json':
      data = buildJson(columns, rows);
      break;
    case 'csv':
      data = buildCsv(columns, rows);
      break;
    case 'sql':
      data = buildSql(columns, rows, name);
      break;
    case 'md':
      data = buildMarkdown(columns, rows);
      break;
    case 'xlsx':
      data = buildXlsxWorkbook(columns, rows);
      break;
  }
  return { fileName: `${name}.${info.extension}`, mediaType: info.mediaType, data };
}

/** Toast text after a grid export of n rows. */
export function exportedMessage(n: number, label: string): string {
  return `Exported ${n} row${n === 1 ? '' : 's'} as ${label}`;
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

function quoteIdent(name: string, quote: string): string {
  return quote + name.split(quote).join(quote + quote) + quote;
}

/** Query for the streaming export of a whole table. */
export function tableSelectAllSql(engine: string, schema: string, table: string): string {
  const q = engine === 'mysql' || engine === 'mariadb' ? '`' : '"';
  return `SELECT * FROM ${quoteIdent(schema, q)}.${quoteIdent(table, q)}`;
}
