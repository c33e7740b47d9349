// What the SQL editor's completion offers at a position: pure text analysis, no editor, no backend.

export const SQL_KEYWORDS: readonly string[] = [
  'SELECT',
  'FROM',
  'WHERE',
  'INSERT',
  'INTO',
  'VALUES',
  'UPDATE',
  'SET',
  'DELETE',
  'CREATE',
  'TABLE',
  'DROP',
  'ALTER',
  'ADD',
  'COLUMN',
  'PRIMARY',
  'KEY',
  'FOREIGN',
  'REFERENCES',
  'INDEX',
  'UNIQUE',
  'JOIN',
  'INNER',
  'LEFT',
  'RIGHT',
  'OUTER',
  'FULL',
  'CROSS',
  'ON',
  'AS',
  'AND',
  'OR',
  'NOT',
  'NULL',
  'IS',
  'IN',
  'EXISTS',
  'BETWEEN',
  'LIKE',
  'ILIKE',
  'LIMIT',
  'OFFSET',
  'ORDER',
  'BY',
  'GROUP',
  'HAVING',
  'DISTINCT',
  'UNION',
  'ALL',
  'CASE',
  'WHEN',
  'THEN',
  'ELSE',
  'END',
  'ASC',
  'DESC',
  'WITH',
  'RETURNING',
  'BEGIN',
  'COMMIT',
  'EXPLAIN',
  'GRANT',
  'REVOKE',
];

export interface ColumnContext {
  /** Null when the text names no schema. */
  schema: string | null;
  table: string;
}

// "schema.table." or "table.", blanks allowed after the last dot, at the very end of the text.
const QUALIFIER = /(?:([A-Za-z0-9_]+)\.)?([A-Za-z0-9_]+)\.\s*$/;

/**
 * The table whose columns to offer, from the line's text before the word being typed; null when
 * the text does not end in a qualifier.
 */
export function columnContext(textBeforeWord: string): ColumnContext | null {
  const match = QUALIFIER.exec(textBeforeWord);
  if (!match) return null;
  return { schema: match[1] ?? null, table: match[2] ?? '' };
}

/** Keywords, then the table names (of the current schema when there is one), each once. */
export function keywordAndTableLabels(
  tables: readonly { name: string; schema: string }[],
  currentSchema: string | null,
): { keywords: string[]; tables: string[] } {
  const names: string[] = [];
  const seen = new Set<string>();
  for (const table of tables) {
    if (currentSchema !== null && table.schema !== currentSchema) continue;
    if (seen.has(table.name)) continue;
    seen.add(table.name);
    names.push(table.name);
  }
  return { keywords: [...SQL_KEYWORDS], tables: names };
}
