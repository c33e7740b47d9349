// The small SQL colourer of the read-only source views: one line at a time, nothing carried over
// between lines, so a view can draw any slice of a long source without reading what came before.

export type SqlTokenKind = 'keyword' | 'type' | 'string' | 'comment' | 'number' | 'operator' | 'plain';

export interface SqlToken {
  text: string;
  kind: SqlTokenKind;
}

export const SQL_KEYWORDS: ReadonlySet<string> = new Set([
  'ADD',
  'ALL',
  'ALTER',
  'AND',
  'ANY',
  'AS',
  'ASC',
  'BEGIN',
  'BETWEEN',
  'BY',
  'CALL',
  'CASCADE',
  'CASE',
  'CAST',
  'CHECK',
  'CLOSE',
  'COLLATE',
  'COLUMN',
  'COMMIT',
  'CONSTRAINT',
  'CONTINUE',
  'CREATE',
  'CROSS',
  'CURRENT',
  'CURSOR',
  'DECLARE',
  'DEFAULT',
  'DELETE',
  'DESC',
  'DISTINCT',
  'DO',
  'DROP',
  'ELSE',
  'ELSIF',
  'END',
  'EXCEPTION',
  'EXECUTE',
  'EXISTS',
  'EXIT',
  'FETCH',
  'FOR',
  'FOREIGN',
  'FROM',
  'FULL',
  'FUNCTION',
  'GRANT',
  'GROUP',
  'HAVING',
  'IF',
  'IN',
  'INDEX',
  'INNER',
  'INSERT',
  'INTO',
  'IS',
  'JOIN',
  'KEY',
  'LANGUAGE',
  'LEFT',
  'LIMIT',
  'LOOP',
  'NOT',
  'NULL',
  'OF',
  'OFFSET',
  'ON',
  'OPEN',
  'OR',
  'ORDER',
  'OUTER',
  'OVER',
  'PERFORM',
  'PLPGSQL',
  'PRIMARY',
  'PROCEDURE',
  'QUERY',
  'RAISE',
  'REFERENCES',
  'REPLACE',
  'RETURN',
  'RETURNS',
  'REVOKE',
  'RIGHT',
  'ROLLBACK',
  'ROW',
  'ROWS',
  'SCHEMA',
  'SELECT',
  'SET',
  'STRICT',
  'TABLE',
  'THEN',
  'TO',
  'TRIGGER',
  'UNION',
  'UPDATE',
  'USING',
  'VALUES',
  'VIEW',
  'WHEN',
  'WHERE',
  'WHILE',
  'WITH',
]);

export const SQL_TYPE_NAMES: ReadonlySet<string> = new Set([
  'BIGINT',
  'BIGSERIAL',
  'BIT',
  'BOOL',
  'BOOLEAN',
  'BPCHAR',
  'BYTEA',
  'CHAR',
  'CHARACTER',
  'DATE',
  'DECIMAL',
  'DOUBLE',
  'FLOAT',
  'FLOAT4',
  'FLOAT8',
  'INT',
  'INT2',
  'INT4',
  'INT8',
  'INTEGER',
  'INTERVAL',
  'JSON',
  'JSONB',
  'MONEY',
  'NAME',
  'NUMERIC',
  'OID',
  'REAL',
  'SERIAL',
  'SMALLINT',
  'TEXT',
  'TIME',
  'TIMESTAMP',
  'TIMESTAMPTZ',
  'UUID',
  'VARBIT',
  'VARCHAR',
  'VOID',
  'XML',
]);

const OPERATOR_CHARS = new Set('=<>!+-*/%&|^~#;,.[](){}:@');
const TWO_CHAR_OPERATORS = new Set([':=', '=>', '<=', '>=', '<>', '||', '::']);

const isSpace = (ch: string) => /\s/.test(ch);
const isDigit = (ch: string) => ch >= '0' && ch <= '9';
const isWordStart = (ch: string) => /[A-Za-z_]/.test(ch);
const isWordPart = (ch: string) => /[A-Za-z0-9_]/.test(ch);

/** Where the token starting at `start` ends (exclusive), and its kind. */
function nextToken(line: string, start: number): { end: number; kind: SqlTokenKind } {
  const ch = line[start] ?? '';
  const n = line.length;
  if (isSpace(ch)) {
    let i = start + 1;
    while (i < n && isSpace(line[i] ?? '')) i += 1;
    return { end: i, kind: 'plain' };
  }
  if (line.startsWith('--', start)) return { end: n, kind: 'comment' };
  if (line.startsWith('/*', start)) {
    const close = line.indexOf('*/', start + 2);
    return { end: close === -1 ? n : close + 2, kind: 'comment' };
  }
  if (ch === '$') {
    let run = start;
    while (run < n && line[run] === '$') run += 1;
    let delimiter = line.slice(start, run);
    if (run - start === 1) {
      const tagEnd = line.indexOf('$', run);
      if (tagEnd !== -1) delimiter = line.slice(start, tagEnd + 1);
    }
    const close = line.indexOf(delimiter, start + delimiter.length);
    return { end: close === -1 ? n : close + delimiter.length, kind: 'string' };
  }
  if (ch === "'") {
    let i = start + 1;
    while (i < n) {
      if (line[i] === "'") {
        if (line[i + 1] === "'") {
          i += 2;
          continue;
        }
        return { end: i + 1, kind: 'string' };
      }
      i += 1;
    }
    return { end: n, kind: 'string' };
  }
  if (isDigit(ch)) {
    let i = start + 1;
    while (i < n && (isDigit(line[i] ?? '') || line[i] === '.')) i += 1;
    return { end: i, kind: 'number' };
  }
  if (OPERATOR_CHARS.has(ch)) {
    const pair = line.slice(start, start + 2);
    return { end: start + (TWO_CHAR_OPERATORS.has(pair) ? 2 : 1), kind: 'operator' };
  }
  if (isWordStart(ch)) {
    let i = start + 1;
    while (i < n && isWordPart(line[i] ?? '')) i += 1;
    const word = line.slice(start, i).toUpperCase();
    if (SQL_KEYWORDS.has(word)) return { end: i, kind: 'keyword' };
    if (SQL_TYPE_NAMES.has(word)) return { end: i, kind: 'type' };
    return { end: i, kind: 'plain' };
  }
  // Any other single character. Surrogate pairs stay whole.
  const code = line.codePointAt(start) ?? 0;
  return { end: start + (code > 0xffff ? 2 : 1), kind: 'plain' };
}

/** One line of SQL cut into coloured pieces, left to right; the pieces join back into the line. */
export function tokenizeSqlLine(line: string): SqlToken[] {
  const tokens: SqlToken[] = [];
  let i = 0;
  while (i < line.length) {
    const { end, kind } = nextToken(line, i);
    tokens.push({ text: line.slice(i, end), kind });
    i = end;
  }
  return tokens;
}
