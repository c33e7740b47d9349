import { describe, expect, it } from 'vitest';
import { jobDatabase } from './job-database';

const conn = (db_type: string, database: string | null, host = 'h') => ({ id: 'c1', db_type, host, database });

describe('jobDatabase', () => {
  it.each([
    {
      name: 'the open session of the connection',
      c: conn('postgresql', 'chinook'),
      s: 'chinook_copy',
      want: 'chinook_copy',
    },
    {
      name: 'the saved database while no session is open',
      c: conn('postgresql', 'chinook'),
      s: undefined,
      want: 'chinook',
    },
    { name: 'a session on the server default', c: conn('postgresql', null), s: null, want: 'postgres' },
    { name: 'MySQL without any database', c: conn('mariadb', ''), s: undefined, want: null },
    { name: 'MySQL switched in the viewer', c: conn('mysql', 'shop'), s: 'other', want: 'other' },
    { name: 'SQLite names its file', c: conn('sqlite', null, '/tmp/a.db'), s: 'main', want: '/tmp/a.db' },
  ])('$name', ({ c, s, want }) => {
    expect(jobDatabase(c, s === undefined ? null : { connectionId: 'c1', database: s })).toBe(want);
  });

  it("another connection's session does not count", () => {
    expect(jobDatabase(conn('postgresql', 'chinook'), { connectionId: 'c2', database: 'x' })).toBe('chinook');
  });
});
