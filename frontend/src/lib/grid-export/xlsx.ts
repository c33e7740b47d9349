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

function inlineCell(ref: string, value: JsonValue): string {
  const text = value === null ? '' : cellText(value);
  // Without xml:space spreadsheet readers drop leading and trailing blanks.
  const space = /^\s|\s$/.test(text) ? ' xml:space="preserve"' : '';
  return `<c r="${ref}" t="inlineStr"><is><t${space}>${xmlEscape(text)}</t></is></c>`;
}

function sheetRow(rowNumber: number, cells: readonly JsonValue[]): string {
  const body = cells.map((v, i) => inlineCell(columnLetters(i + 1) + String(rowNumber), v)).join('');
  return `<row r="${rowNumber}">${body}</row>`;
}

export function buildWorksheetXml(columns: readonly ExportColumn[], rows: ExportRows): string {
  const cols = columns
    .map((c, i) => `  <col min="${i + 1}" max="${i + 1}" width="${columnWidth(c.name)}" customWidth="1"/>\n`)
    .join('');
  // An empty cols element is not allowed by the schema; a sheet without columns has none.
  const colsElement = columns.length > 0 ? `<cols>\n${cols}</cols>` : '';
  const sheetRows = [
    sheetRow(
      1,
      columns.map((c) => c.name),
    ),
  ];
  rows.forEach((row, n) => sheetRows.push(sheetRow(n + 2, rowCells(row, columns.length))));
  return (
    XML_DECL + `<worksheet xmlns="${NS_MAIN}">${colsElement}<sheetData>${sheetRows.join('')}</sheetData></worksheet>`
  );
}

/** One-sheet workbook of inline strings, as a deflated ZIP package. */
export function buildXlsxWorkbook(columns: readonly ExportColumn[], rows: ExportRows): Uint8Array {
  const entry = (text: string): [Uint8Array, { level: 6 }] => [strToU8(text), { level: 6 }];
  return zipSync({
    '[Content_Types].xml': entry(CONTENT_TYPES),
    '_rels/.rels': entry(ROOT_RELS),
    'xl/workbook.xml': entry(WORKBOOK),
    'xl/_rels/workbook.xml.rels': entry(WORKBOOK_RELS),
    'xl/worksheets/sheet1.xml': entry(buildWorksheetXml(columns, rows)),
  });
}
