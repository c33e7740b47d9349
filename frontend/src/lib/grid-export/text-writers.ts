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
  if (FORMULA_LEAD.some((c) => text.startsWith(c))) text = "'" + text;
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

export function buildSql(columns: readonly ExportColumn[], rows: ExportRows, name: string): string {
  const head = `INSERT INTO ${name} (${columns.map((c) => c.name).join(', ')}) VALUES (`;
  const lines = ['-- ' + name];
  for (const row of rows) lines.push(head + rowCells(row, columns.length).map(sqlValue).join(', ') + ');');
  return lines.join('\n');
}

export function buildMarkdown(columns: readonly ExportColumn[], rows: ExportRows): string {
  const line = (cells: string[]) => '| ' + cells.join(' | ') + ' |';
  const lines = [line(columns.map((c) => c.name)), line(columns.map(() => '---'))];
  for (const row of rows) {
    lines.push(line(rowCells(row, columns.length).map((v) => (v === null ? '*NULL*' : cellText(v)))));
  }
  return lines.join('\n');
}
