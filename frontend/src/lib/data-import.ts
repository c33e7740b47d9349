// Reading a CSV or JSON file for the data import: headers and rows of texts, and the values the
// staged bulk insert carries.
import type { JsonValue } from '../ipc/types/json';

/** At most this many bytes per file (the texts say "100 MB"). */
export const IMPORT_MAX_BYTES = 104_857_600;
/** At most this many data rows (a CSV header not counted). */
export const IMPORT_MAX_ROWS = 100_000;
/** The mapping value of a file column that is not imported. */
export const SKIP_COLUMN = '<skip>';
/** Rows the preview shows, whatever the file holds. */
export const PREVIEW_ROWS = 100;

export interface ParsedImport {
  headers: string[];
  rows: string[][];
}

export class ImportError extends Error {}

function stripBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/**
 * A row that does not have the header's number of fields, a quote that is never closed, and (in the
 * shell's read) bytes that are not UTF-8 are refused with the file's line: guessing would shift
 * values into other columns or swallow the rows after a stray quote.
 */
export function parseCsvText(input: string): ParsedImport {
  const text = stripBom(input);
  if (text.trim() === '') throw new ImportError('CSV input is empty');
  const rows: { line: number; fields: string[] }[] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  let line = 1; // the line being read
  let rowLine = 1; // the line the current row began on
  let quoteLine = 1; // the line the open quote is on
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else {
        if (ch === '\n' || (ch === '\r' && text[i + 1] !== '\n')) line++;
        field += ch;
      }
      continue;
    }
    if (ch === '"') {
      quoted = true;
      quoteLine = line;
    } else if (ch === ',') {
      row.push(field);
      field = '';
    } else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && text[i + 1] === '\n') i++;
      row.push(field);
      rows.push({ line: rowLine, fields: row });
      row = [];
      field = '';
      line++;
      rowLine = line;
    } else field += ch;
  }
  if (quoted) throw new ImportError(`line ${quoteLine}: a quoted field is not closed`);
  if (field !== '' || row.length > 0) {
    row.push(field);
    rows.push({ line: rowLine, fields: row });
  }
  // Empty lines carry no data: a blank line is skipped rather than staged as a row of nulls.
  const filled = rows.filter((r) => !(r.fields.length === 1 && r.fields[0] === ''));
  const [header, ...data] = filled;
  if (!header) throw new ImportError('CSV input is empty');
  const width = header.fields.length;
  for (const r of data)
    if (r.fields.length !== width)
      throw new ImportError(
        `line ${r.line}: ${r.fields.length} ${r.fields.length === 1 ? 'field' : 'fields'} where the header has ${width}`,
      );
  return { headers: header.fields, rows: data.map((r) => r.fields) };
}

// JSON.parse turns an integer beyond 2^53 into a nearby double; such literals are wrapped in a
// marked string first so their digits reach the row as written.
const BIG_MARK = '\u0000\u0001kv-digits:';
// The same mark as JSON source: control characters must be escaped inside a JSON string.
const BIG_MARK_JSON = '\\u0000\\u0001kv-digits:';

function keepBigIntegers(text: string): string {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    if (ch === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    if (ch === '-' || (ch >= '0' && ch <= '9')) {
      let j = i + 1;
      while (j < text.length && /[0-9.eE+-]/.test(text[j]!)) j++;
      const token = text.slice(i, j);
      out += /^-?\d+$/.test(token) && !Number.isSafeInteger(Number(token)) ? `"${BIG_MARK_JSON}${token}"` : token;
      i = j;
      continue;
    }
    out += ch;
    i++;
  }
  return out;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The parsed value with wrapped integers given back as numbers (for the compact JSON of a cell). */
function plain(v: unknown): unknown {
  if (typeof v === 'string' && v.startsWith(BIG_MARK)) return Number(v.slice(BIG_MARK.length));
  if (Array.isArray(v)) return v.map(plain);
  if (isRecord(v)) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, plain(x)]));
  return v;
}

function cellOf(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'string') return v.startsWith(BIG_MARK) ? v.slice(BIG_MARK.length) : v;
  if (typeof v === 'number') return String(v);
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  return JSON.stringify(plain(v));
}

export function parseImportText(input: string): ParsedImport {
  const trimmed = input.trim();
  if (trimmed === '') throw new ImportError('Import input is empty');
  if (!trimmed.startsWith('[') && !trimmed.startsWith('{')) return parseCsvText(input);
  let doc: unknown;
  try {
    doc = JSON.parse(keepBigIntegers(trimmed));
  } catch {
    throw new ImportError('Invalid JSON');
  }
  let records: unknown[];
  if (Array.isArray(doc)) records = doc;
  else {
    const members = Object.values(doc as object);
    records = members.length === 1 && Array.isArray(members[0]) ? (members[0] as unknown[]) : [doc];
  }
  if (records.length === 0) return { headers: [], rows: [] };
  const first = records[0];
  let headers: string[] = [];
  if (Array.isArray(first)) headers = first.map((_, i) => String(i));
  else if (isRecord(first)) headers = Object.keys(first);
  const rows = records.map((record) => {
    if (Array.isArray(record)) return headers.map((_, i) => cellOf(record[i]));
    if (isRecord(record)) return headers.map((h) => cellOf(Object.hasOwn(record, h) ? record[h] : null));
    return headers.map(() => '');
  });
  return { headers, rows };
}

/** The mapping a file starts with: the i-th header to the table's i-th column, the rest skipped. */
export function initialMapping(headers: readonly string[], tableColumns: readonly string[]): Record<string, string> {
  const mapping: Record<string, string> = {};
  headers.forEach((h, i) => {
    if (!(h in mapping)) mapping[h] = tableColumns[i] ?? SKIP_COLUMN;
  });
  return mapping;
}

/** The columns and rows of the bulk insert: mapped headers in file order, values as texts. */
export function stagedImport(
  parsed: ParsedImport,
  mapping: Readonly<Record<string, string>>,
): { columns: string[]; rows: JsonValue[][] } {
  const pairs: { index: number; column: string }[] = [];
  for (const h of parsed.headers) {
    const column = mapping[h];
    if (column === undefined || column === SKIP_COLUMN || column === '') continue;
    // A repeated header takes the value of the first of its name.
    pairs.push({ index: parsed.headers.indexOf(h), column });
  }
  return {
    columns: pairs.map((p) => p.column),
    rows: parsed.rows.map((r) => pairs.map((p) => importCell(r[p.index] ?? ''))),
  };
}

/**
 * Every value travels as text (an empty field as null) and the server converts it to the column's
 * type; coercing in the page would send 0042 as 42 or "true" as a boolean to a text column.
 */
export function importCell(text: string): JsonValue {
  return text === '' ? null : text;
}

export function rowLimitText(count: number): string {
  return `File has ${count.toLocaleString()} rows; limit is ${IMPORT_MAX_ROWS.toLocaleString()}`;
}
