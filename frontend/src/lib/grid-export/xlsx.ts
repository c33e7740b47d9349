import { strToU8, zipSync } from 'fflate';
import type { JsonValue } from '../../ipc/types/json';
import { cellText, rowCells } from './cell-text';
import type { ExportColumn, ExportRows } from './text-writers';

const XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const NS_PKG_RELS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const NS_DOC_RELS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

const CONTENT_TYPES =
  XML_DECL +
  '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
  '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
  '</Types>';

const ROOT_RELS =
  XML_DECL +
  `<Relationships xmlns="${NS_PKG_RELS}">` +
  `<Relationship Id="rId1" Type="${NS_DOC_RELS}/officeDocument" Target="xl/workbook.xml"/>` +
  '</Relationships>';

const WORKBOOK =
  XML_DECL +
  `<workbook xmlns="${NS_MAIN}" xmlns:r="${NS_DOC_RELS}">` +
  '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>' +
  '</workbook>';

const WORKBOOK_RELS =
  XML_DECL +
  `<Relationships xmlns="${NS_PKG_RELS}">` +
  `<Relationship Id="rId1" Type="${NS_DOC_RELS}/worksheet" Target="worksheets/sheet1.xml"/>` +
  '</Relationships>';

/** Column letters of a 1-based index: 1 is A, 26 Z, 27 AA. */
export function columnLetters(index: number): string {
  let n = index;
  let letters = '';
  while (n > 0) {
    const rem = (n - 1) % 26;
    letters = String.fromCharCode(65 + rem) + letters;
    n = Math.floor((n - 1) / 26);
  }
  return letters;
}

export function columnWidth(name: string): number {
  return Math.min(60, Math.max(8, [...name].length + 2));
}

export function xmlEscape(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The most characters a spreadsheet cell holds. */
export const XLSX_CELL_LIMIT = 32767;

// Code points XML 1.0 forbids: C0 controls other than tab, line feed and carriage return, lone
// surrogates, U+FFFE and U+FFFF. One of them makes the whole sheet unreadable.
const XML_FORBIDDEN =
  // eslint-disable-next-line no-control-regex -- matching the control characters is the point
  /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** The text a cell can hold: forbidden characters dropped, then cut to the limit (never inside a pair). */
export function sheetCellText(text: string): { text: string; cut: boolean } {
  const clean = text.replace(XML_FORBIDDEN, '');
  if (clean.length <= XLSX_CELL_LIMIT) return { text: clean, cut: false };
  let end = XLSX_CELL_LIMIT;
  const last = clean.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return { text: clean.slice(0, end), cut: true };
}

/** Counts the cells cut to the limit while a sheet is written. */
interface CutCounter {
  cells: number;
}

function inlineCell(ref: string, value: JsonValue, counter: CutCounter): string {
  const fitted = sheetCellText(value === null ? '' : cellText(value));
  if (fitted.cut) counter.cells += 1;
  const text = fitted.text;
  // Without xml:space spreadsheet readers drop leading and trailing blanks.
  const space = /^\s|\s$/.test(text) ? ' xml:space="preserve"' : '';
  return `<c r="${ref}" t="inlineStr"><is><t${space}>${xmlEscape(text)}</t></is></c>`;
}

function sheetRow(rowNumber: number, cells: readonly JsonValue[], counter: CutCounter): string {
  const body = cells.map((v, i) => inlineCell(columnLetters(i + 1) + String(rowNumber), v, counter)).join('');
  return `<row r="${rowNumber}">${body}</row>`;
}

export function buildWorksheetXml(
  columns: readonly ExportColumn[],
  rows: ExportRows,
  counter: CutCounter = { cells: 0 },
): string {
  const cols = columns
    .map((c, i) => `  <col min="${i + 1}" max="${i + 1}" width="${columnWidth(c.name)}" customWidth="1"/>\n`)
    .join('');
  // An empty cols element is not allowed by the schema; a sheet without columns has none.
  const colsElement = columns.length > 0 ? `<cols>\n${cols}</cols>` : '';
  const sheetRows = [
    sheetRow(
      1,
      columns.map((c) => c.name),
      counter,
    ),
  ];
  rows.forEach((row, n) => sheetRows.push(sheetRow(n + 2, rowCells(row, columns.length), counter)));
  return (
    XML_DECL + `<worksheet xmlns="${NS_MAIN}">${colsElement}<sheetData>${sheetRows.join('')}</sheetData></worksheet>`
  );
}

/** One-sheet workbook of inline strings, as a deflated ZIP package. */
export function buildXlsxWorkbook(columns: readonly ExportColumn[], rows: ExportRows): Uint8Array {
  return buildXlsxPackage(columns, rows).bytes;
}

/** The workbook and how many cells had to be cut to the spreadsheet limit. */
export function buildXlsxPackage(
  columns: readonly ExportColumn[],
  rows: ExportRows,
): { bytes: Uint8Array; cutCells: number } {
  const counter: CutCounter = { cells: 0 };
  const sheet = buildWorksheetXml(columns, rows, counter);
  const entry = (text: string): [Uint8Array, { level: 6 }] => [strToU8(text), { level: 6 }];
  const bytes = zipSync({
    '[Content_Types].xml': entry(CONTENT_TYPES),
    '_rels/.rels': entry(ROOT_RELS),
    'xl/workbook.xml': entry(WORKBOOK),
    'xl/_rels/workbook.xml.rels': entry(WORKBOOK_RELS),
    'xl/worksheets/sheet1.xml': entry(sheet),
  });
  return { bytes, cutCells: counter.cells };
}
