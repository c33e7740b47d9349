// The query editor's Format: sql-formatter in the dialect of the connection's engine, keeping the
// case the user wrote.

/** The formatter dialect: MySQL for the MySQL family, SQLite for SQLite, PostgreSQL otherwise. */
export function formatterDialect(dbType: string): 'mysql' | 'sqlite' | 'postgresql' {
  if (dbType === 'mysql' || dbType === 'mariadb') return 'mysql';
  if (dbType === 'sqlite') return 'sqlite';
  return 'postgresql';
}

export async function formatSql(text: string, dbType: string): Promise<string> {
  const { format } = await import('sql-formatter');
  return format(text, {
    language: formatterDialect(dbType),
    tabWidth: 2,
    keywordCase: 'preserve',
    identifierCase: 'preserve',
    dataTypeCase: 'preserve',
    functionCase: 'preserve',
    logicalOperatorNewline: 'before',
    linesBetweenQueries: 1,
    expressionWidth: 50,
  });
}
