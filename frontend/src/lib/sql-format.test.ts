import { describe, expect, it } from 'vitest';
import { formatSql, formatterDialect } from './sql-format';

describe('formatting', () => {
  it.each([
    ['mysql', 'mysql'],
    ['mariadb', 'mysql'],
    ['sqlite', 'sqlite'],
    ['postgresql', 'postgresql'],
  ])('%s uses the %s dialect', (dbType, dialect) => {
    expect(formatterDialect(dbType)).toBe(dialect);
  });

  it('keeps the case the user wrote and indents by two', async () => {
    await expect(formatSql('select a, b from t where a = 1 and b = 2', 'postgresql')).resolves.toBe(
      'select\n  a,\n  b\nfrom\n  t\nwhere\n  a = 1\n  and b = 2',
    );
  });
});
