// Keyword checks over a SQL script. Statements are cut the way the backend cuts them (quotes,
// dollar bodies and comments keep their semicolons), so the confirmation sees every statement
// the run will execute, not only the first. MySQL and MariaDB scripts follow their own rules:
// backslash escapes inside quoted text, "#" comments, "-- " only with a blank after the dashes,
// no dollar quoting, and the text of "/*!" comments is SQL the server runs.

export type SqlDialect = 'standard' | 'mysql';

/** The rules a connection's scripts follow: MySQL's for mysql and mariadb, else the standard ones. */
export function sqlDialectOf(dbType: string | null | undefined): SqlDialect {
  return dbType === 'mysql' || dbType === 'mariadb' ? 'mysql' : 'standard';
}

const WHITESPACE = /[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/u;

function isWhitespace(ch: string): boolean {
  return WHITESPACE.test(ch);
}

/** Whether a line comment opens at i: "--" (MySQL: followed by a blank, a control character or the end) or MySQL's "#". */
function lineCommentAt(chars: readonly string[], i: number, dialect: SqlDialect): boolean {
  const ch = chars[i];
  if (dialect === 'mysql' && ch === '#') return true;
  if (ch !== '-' || chars[i + 1] !== '-') return false;
  if (dialect === 'standard') return true;
  const next = chars[i + 2];
  return next === undefined || next.charCodeAt(0) <= 0x20 || next.charCodeAt(0) === 0x7f;
}

/** Whether a MySQL executable comment ("/*!" or "/*M!") opens at i; its text is run. */
function executableCommentAt(chars: readonly string[], i: number, dialect: SqlDialect): boolean {
  if (dialect !== 'mysql' || chars[i] !== '/' || chars[i + 1] !== '*') return false;
  return chars[i + 2] === '!' || (chars[i + 2] === 'M' && chars[i + 3] === '!');
}

function hasSqlContent(chars: readonly string[], dialect: SqlDialect): boolean {
  let i = 0;
  while (i < chars.length) {
    const ch = chars[i] ?? '';
    if (isWhitespace(ch)) {
      i += 1;
    } else if (lineCommentAt(chars, i, dialect)) {
      while (i < chars.length && chars[i] !== '\n') i += 1;
      i += 1;
    } else if (executableCommentAt(chars, i, dialect)) {
      return true;
    } else if (ch === '/' && chars[i + 1] === '*') {
      let j = i + 2;
      while (j + 1 < chars.length && !(chars[j] === '*' && chars[j + 1] === '/')) j += 1;
      if (j + 1 >= chars.length) return false;
      i = j + 2;
    } else {
      return true;
    }
  }
  return false;
}

function dollarTagAt(chars: readonly string[], i: number): string | null {
  if (chars[i + 1] === '$') return '';
  let j = i + 1;
  while (j < chars.length && /[A-Za-z0-9_]/.test(chars[j] ?? '')) j += 1;
  if (j === i + 1 || chars[j] !== '$') return null;
  return chars.slice(i + 1, j).join('');
}

function findDelimiterEnd(chars: readonly string[], start: number, delimiter: string): number | null {
  const d = [...delimiter];
  for (let p = start; p + d.length <= chars.length; p += 1) {
    let match = true;
    for (let k = 0; k < d.length; k += 1) {
      if (chars[p + k] !== d[k]) {
        match = false;
        break;
      }
    }
    if (match) return p + d.length;
  }
  return null;
}

function trimWhitespace(text: string): string {
  const chars = [...text];
  let a = 0;
  let b = chars.length;
  while (a < b && isWhitespace(chars[a] ?? '')) a += 1;
  while (b > a && isWhitespace(chars[b - 1] ?? '')) b -= 1;
  return chars.slice(a, b).join('');
}

/** The script's statements, as the backend's splitter for the dialect gives them. */
export function splitSqlStatements(script: string, dialect: SqlDialect = 'standard'): string[] {
  const chars = [...script];
  const out: string[] = [];
  let buffer: string[] = [];
  const flush = () => {
    if (hasSqlContent(buffer, dialect)) out.push(trimWhitespace(buffer.join('')));
    buffer = [];
  };
  let i = 0;
  while (i < chars.length) {
    const ch = chars[i] ?? '';
    if (ch === '"' || ch === "'" || ch === '`') {
      buffer.push(ch);
      i += 1;
      while (i < chars.length) {
        const c = chars[i] ?? '';
        buffer.push(c);
        i += 1;
        if (dialect === 'mysql' && c === '\\' && ch !== '`') {
          if (i < chars.length) buffer.push(chars[i] ?? '');
          i += 1;
          continue;
        }
        if (c === ch) {
          if (chars[i] === ch) {
            buffer.push(ch);
            i += 1;
          } else {
            break;
          }
        }
      }
    } else if (ch === '$' && dialect === 'standard') {
      const tag = dollarTagAt(chars, i);
      const delimiter = tag === null ? null : `$${tag}$`;
      const bodyStart = delimiter === null ? 0 : i + [...delimiter].length;
      const end = delimiter === null ? null : findDelimiterEnd(chars, bodyStart, delimiter);
      if (end === null) {
        buffer.push(ch);
        i += 1;
      } else {
        buffer.push(...chars.slice(i, end));
        i = end;
      }
    } else if (lineCommentAt(chars, i, dialect)) {
      while (i < chars.length) {
        const c = chars[i] ?? '';
        buffer.push(c);
        i += 1;
        if (c === '\n') break;
      }
    } else if (ch === '/' && chars[i + 1] === '*') {
      buffer.push('/', '*');
      i += 2;
      while (i < chars.length) {
        if (chars[i] === '*' && chars[i + 1] === '/') {
          buffer.push('*', '/');
          i += 2;
          break;
        }
        buffer.push(chars[i] ?? '');
        i += 1;
      }
    } else if (ch === ';') {
      flush();
      i += 1;
    } else {
      buffer.push(ch);
      i += 1;
    }
  }
  flush();
  return out;
}

/** The statement's bare words, upper-cased: quoted runs, dollar bodies and comments left out. */
export function statementWords(statement: string, dialect: SqlDialect = 'standard'): string[] {
  const chars = [...statement];
  let text = '';
  let i = 0;
  while (i < chars.length) {
    const ch = chars[i] ?? '';
    if (ch === '"' || ch === "'" || ch === '`') {
      i += 1;
      while (i < chars.length) {
        const c = chars[i];
        i += 1;
        if (dialect === 'mysql' && c === '\\' && ch !== '`') {
          i += 1;
          continue;
        }
        if (c === ch) {
          if (chars[i] === ch) i += 1;
          else break;
        }
      }
      text += ' ';
    } else if (executableCommentAt(chars, i, dialect)) {
      // The comment's text is SQL: skip the opening and its version number, read the rest.
      i += chars[i + 2] === 'M' ? 4 : 3;
      while (i < chars.length && /[0-9]/.test(chars[i] ?? '')) i += 1;
      text += ' ';
    } else if (dialect === 'mysql' && ch === '*' && chars[i + 1] === '/') {
      i += 2;
      text += ' ';
    } else if (ch === '$' && dialect === 'standard') {
      const tag = dollarTagAt(chars, i);
      const delimiter = tag === null ? null : `$${tag}$`;
      const end = delimiter === null ? null : findDelimiterEnd(chars, i + [...delimiter].length, delimiter);
      text += ' ';
      i = end ?? i + 1;
    } else if (lineCommentAt(chars, i, dialect)) {
      while (i < chars.length && chars[i] !== '\n') i += 1;
      text += ' ';
    } else if (ch === '/' && chars[i + 1] === '*') {
      i += 2;
      while (i < chars.length && !(chars[i] === '*' && chars[i + 1] === '/')) i += 1;
      i += 2;
      text += ' ';
    } else {
      text += ch;
      i += 1;
    }
  }
  return text.toUpperCase().match(/[A-Z_][A-Z0-9_]*/g) ?? [];
}

/** The upper-cased first keyword of the text after comments, or null for none. */
export function firstSqlKeyword(text: string): string | null {
  const stripped = text
    .replace(/\/\*[\s\S]*?\*\//g, ' ')
    .replace(/--[^\n]*/g, ' ')
    .trim();
  if (stripped === '') return null;
  const first = stripped.split(/\s+/)[0];
  return first ? first.toUpperCase() : null;
}

export const DESTRUCTIVE_KEYWORDS: ReadonlySet<string> = new Set([
  'INSERT',
  'UPDATE',
  'DELETE',
  'DROP',
  'ALTER',
  'TRUNCATE',
  'CREATE',
  'REPLACE',
  'MERGE',
  'GRANT',
  'REVOKE',
  'COPY',
  'CALL',
  'DO',
]);

export const TREE_REFRESH_KEYWORDS: ReadonlySet<string> = new Set(['CREATE', 'DROP', 'ALTER', 'TRUNCATE']);

const WRITING_WORDS: ReadonlySet<string> = new Set(['INSERT', 'UPDATE', 'DELETE', 'MERGE']);

function isDestructiveStatement(statement: string, dialect: SqlDialect): boolean {
  const words = statementWords(statement, dialect);
  const first = words[0];
  if (first === undefined) return false;
  if (DESTRUCTIVE_KEYWORDS.has(first)) return true;
  // A WITH may end in a data-changing statement, or hold one in its CTEs.
  return first === 'WITH' && words.some((w) => WRITING_WORDS.has(w));
}

/** Whether a statement of the script changes the database, so the run asks first. */
export function isDestructiveQuery(script: string, dialect: SqlDialect = 'standard'): boolean {
  return splitSqlStatements(script, dialect).some((statement) => isDestructiveStatement(statement, dialect));
}

const READ_ONLY_FIRST: ReadonlySet<string> = new Set([
  'SELECT',
  'WITH',
  'TABLE',
  'VALUES',
  'SHOW',
  'EXPLAIN',
  'DESCRIBE',
  'DESC',
]);

/** Whether every statement only reads, so repeating the script by itself is harmless. */
export function isReadOnlyScript(script: string, dialect: SqlDialect = 'standard'): boolean {
  const statements = splitSqlStatements(script, dialect);
  if (statements.length === 0) return false;
  return statements.every((statement) => {
    const words = statementWords(statement, dialect);
    const first = words[0];
    if (first === undefined || !READ_ONLY_FIRST.has(first)) return false;
    // SELECT … INTO makes a table, FOR UPDATE takes locks, EXPLAIN ANALYZE runs the statement.
    if (words.some((w) => WRITING_WORDS.has(w) || w === 'INTO')) return false;
    if (first === 'EXPLAIN' && words.includes('ANALYZE')) return false;
    return true;
  });
}

/** Whether the script's first keyword changes the catalogue, so the explorer reloads after it.
 * The comments skipped are the dialect's own (MySQL's "#" among them). */
export function isTreeChangingQuery(script: string, dialect: SqlDialect = 'standard'): boolean {
  const keyword = statementWords(script, dialect)[0];
  return keyword !== undefined && TREE_REFRESH_KEYWORDS.has(keyword);
}

export const isSchemaChangingSql = isTreeChangingQuery;
