import type { JsonObject, JsonValue } from '../../ipc/types/json';
import { cellText, rowCells } from './cell-text';

export interface ExportColumn {
  name: string;
}

export type ExportRows = readonly (readonly JsonValue[])[];

export function buildJson(columns: readonly ExportColumn[], rows: ExportRows): string {
  const objects = rows.map((row) => {
    const cells = rowCells(row, columns.length);
    const obj: JsonObject = {};
    // A repeated name keeps its first position but takes the later value, as plain assignment does.
    columns.forEach((c, i) => {
      obj[c.name] = cells[i] ?? null;
    });
    return obj;
  });
  return JSON.stringify(objects, null, 2);
}

// Leading characters that spreadsheets would read as a formula.
const FORMULA_LEAD = ['=', '+', '-', '@', '\t', '\r'];

export function csvField(value: JsonValue): string {
  if (value === null) return '';
  let text = cellText(value);
  // Only text can smuggle a formula; a negative number stays a number a spreadsheet can sum.
  if (typeof value === 'string' && FORMULA_LEAD.some((c) => text.startsWith(c))) text = "'" + text;
  if (/[",\n\r]/.test(text)) text = '"' + text.replace(/"/g, '""') + '"';
  return text;
}

export function buildCsv(columns: readonly ExportColumn[], rows: ExportRows): string {
  const lines = [columns.map((c) => csvField(c.name)).join(',')];
  for (const row of rows) lines.push(rowCells(row, columns.length).map(csvField).join(','));
  return lines.join('\n');
}

export function sqlValue(value: JsonValue): string {
  if (value === null) return 'NULL';
  if (typeof value === 'number') return cellText(value);
  return "'" + cellText(value).replace(/'/g, "''") + "'";
}

/** Where the insert script writes: a table (with its schema when known), else the export's name. */
export interface SqlTarget {
  engine: string;
  schema?: string | null;
  table: string;
}

/** An identifier quoted for the engine: backticks on MySQL/MariaDB, double quotes elsewhere. */
export function quoteIdentifier(engine: string, name: string): string {
  const q = engine === 'mysql' || engine === 'mariadb' ? '`' : '"';
  return q + name.split(q).join(q + q) + q;
}

export function sqlTargetText(target: SqlTarget): string {
  const table = quoteIdentifier(target.engine, target.table);
  return target.schema ? `${quoteIdentifier(target.engine, target.schema)}.${table}` : table;
}

export function buildSql(
  columns: readonly ExportColumn[],
  rows: ExportRows,
  name: string,
  target: SqlTarget = { engine: 'postgresql', table: name },
): string {
  const names = columns.map((c) => quoteIdentifier(target.engine, c.name)).join(', ');
  const head = `INSERT INTO ${sqlTargetText(target)} (${names}) VALUES (`;
  const lines = ['-- ' + name];
  for (const row of rows) lines.push(head + rowCells(row, columns.length).map(sqlValue).join(', ') + ');');
  return lines.join('\n');
}

/** A table cell's text: a pipe, a backslash or a line break would otherwise break the table. */
export function markdownCell(text: string): string {
  return text
    .replace(/\\/g, '\\\\')
    .replace(/\|/g, '\\|')
    .replace(/\r\n|\r|\n/g, '<br>');
}

export function buildMarkdown(columns: readonly ExportColumn[], rows: ExportRows): string {
  const line = (cells: string[]) => '| ' + cells.map(markdownCell).join(' | ') + ' |';
  const lines = [line(columns.map((c) => c.name)), '| ' + columns.map(() => '---').join(' | ') + ' |'];
  for (const row of rows) {
    lines.push(line(rowCells(row, columns.length).map((v) => (v === null ? '*NULL*' : cellText(v)))));
  }
  return lines.join('\n');
}
