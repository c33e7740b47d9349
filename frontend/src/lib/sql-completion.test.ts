import { describe, expect, it } from 'vitest';
import { columnContext, keywordAndTableLabels, SQL_KEYWORDS } from './sql-completion';

describe('columnContext', () => {
  const cases = [
    { text: 'SELECT users.', want: { schema: null, table: 'users' } },
    { text: 'SELECT public.users.', want: { schema: 'public', table: 'users' } },
    { text: 'SELECT public.users.   ', want: { schema: 'public', table: 'users' } },
    { text: 'select a.b.c.', want: { schema: 'b', table: 'c' } },
    { text: 'SELECT users', want: null },
    { text: 'SELECT users. x', want: null },
    { text: '', want: null },
    { text: 'WHERE "users".', want: null },
  ];
  for (const c of cases) {
    it(JSON.stringify(c.text), () => expect(columnContext(c.text)).toEqual(c.want));
  }
});

describe('keywordAndTableLabels', () => {
  const tables = [
    { name: 'users', schema: 'public' },
    { name: 'orders', schema: 'sales' },
    { name: 'users', schema: 'sales' },
    { name: 'items', schema: 'public' },
  ];
  it('has the 63 keywords in order', () => {
    expect(SQL_KEYWORDS).toHaveLength(63);
    expect(SQL_KEYWORDS.slice(0, 3)).toEqual(['SELECT', 'FROM', 'WHERE']);
    expect(SQL_KEYWORDS.at(-1)).toBe('REVOKE');
  });
  it('offers every table once without a current schema', () => {
    expect(keywordAndTableLabels(tables, null).tables).toEqual(['users', 'orders', 'items']);
  });
  it('offers only the current schema when one is set', () => {
    expect(keywordAndTableLabels(tables, 'sales').tables).toEqual(['orders', 'users']);
  });
});
