import { describe, expect, it } from 'vitest';
import {
  firstSqlKeyword,
  isDestructiveQuery,
  isReadOnlyScript,
  isTreeChangingQuery,
  splitSqlStatements,
  sqlDialectOf,
} from './sql-script';

describe('the confirmation rule', () => {
  const cases: { name: string; script: string; asks: boolean }[] = [
    { name: 'a plain select', script: 'SELECT * FROM users', asks: false },
    { name: 'delete', script: 'DELETE FROM users', asks: true },
    { name: 'lower-case delete', script: 'delete from users', asks: true },
    { name: 'a comment, then drop', script: '/* tidy */ -- now\nDROP TABLE t', asks: true },
    { name: 'a delete after a select', script: 'SELECT 1; DELETE FROM users', asks: true },
    {
      name: 'a delete after a select, no final semicolon needed',
      script: 'select 1;\n\n  update t set a = 1;',
      asks: true,
    },
    { name: 'with ending in delete', script: 'WITH old AS (SELECT id FROM t) DELETE FROM t USING old', asks: true },
    {
      name: 'with holding an insert',
      script: 'WITH n AS (INSERT INTO t VALUES (1) RETURNING id) SELECT * FROM n',
      asks: true,
    },
    { name: 'a read-only with', script: 'WITH n AS (SELECT 1 AS x) SELECT x FROM n', asks: false },
    { name: 'merge', script: 'MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN DELETE', asks: true },
    { name: 'grant', script: 'GRANT SELECT ON t TO bob', asks: true },
    { name: 'revoke', script: 'revoke all on t from bob', asks: true },
    { name: 'copy', script: 'COPY t FROM STDIN', asks: true },
    { name: 'call', script: 'CALL refresh_all()', asks: true },
    { name: 'do', script: 'DO $$ BEGIN PERFORM 1; END $$', asks: true },
    { name: 'replace (MySQL)', script: 'REPLACE INTO t VALUES (1)', asks: true },
    { name: 'a keyword inside a literal', script: "SELECT 'x; DELETE FROM t'", asks: false },
    { name: 'a keyword inside a comment', script: 'SELECT 1 -- ; DROP TABLE t', asks: false },
    { name: 'a keyword inside a block comment', script: 'SELECT 1 /* ; DROP TABLE t */', asks: false },
    {
      name: 'a word in a with that only looks like delete',
      script: 'WITH d AS (SELECT "delete" FROM t) SELECT * FROM d',
      asks: false,
    },
    { name: 'a semicolon inside a dollar body does not cut', script: 'SELECT $b$ ; DROP TABLE t $b$', asks: false },
    { name: 'blanks only', script: '   \n ', asks: false },
  ];
  it.each(cases)('$name', ({ script, asks }) => {
    expect(isDestructiveQuery(script)).toBe(asks);
  });
});

describe('the confirmation rule on MySQL and MariaDB connections', () => {
  const cases: { name: string; script: string; asks: boolean; standard: boolean }[] = [
    { name: 'a hash comment, then delete', script: '# note\nDELETE FROM t', asks: true, standard: false },
    { name: 'a dash comment, then update', script: '-- note\nUPDATE t SET a = 1', asks: true, standard: true },
    { name: 'an executable comment runs its text', script: '/*!40000 DELETE FROM t */', asks: true, standard: false },
    {
      name: 'a backslash-escaped quote keeps a delete in the literal',
      script: "SELECT 'it\\'s; DELETE FROM t'",
      asks: false,
      standard: true,
    },
    { name: 'a keyword in a hash comment', script: 'SELECT 1 # ; DROP TABLE t', asks: false, standard: true },
    { name: 'a plain select', script: 'SELECT * FROM t', asks: false, standard: false },
  ];
  it.each(cases)('$name', ({ script, asks, standard }) => {
    expect(isDestructiveQuery(script, 'mysql')).toBe(asks);
    // The standard rules read these scripts otherwise.
    expect(isDestructiveQuery(script)).toBe(standard);
  });

  it('cuts statements by MySQL rules', () => {
    const semis = ';'.repeat(60);
    expect(splitSqlStatements(`SELECT 'a\\'${semis}'`, 'mysql')).toEqual([`SELECT 'a\\'${semis}'`]);
    expect(splitSqlStatements('# only a note', 'mysql')).toEqual([]);
    expect(splitSqlStatements('SELECT 1;--x\nSELECT 2', 'mysql')).toEqual(['SELECT 1', '--x\nSELECT 2']);
  });

  it('takes the rules from the connection type', () => {
    expect(sqlDialectOf('mysql')).toBe('mysql');
    expect(sqlDialectOf('mariadb')).toBe('mysql');
    expect(sqlDialectOf('postgresql')).toBe('standard');
    expect(sqlDialectOf('sqlite')).toBe('standard');
    expect(sqlDialectOf(undefined)).toBe('standard');
  });
});

describe('automatic re-runs', () => {
  const cases: { name: string; script: string; readOnly: boolean }[] = [
    { name: 'two selects', script: 'SELECT 1; SELECT 2', readOnly: true },
    { name: 'show and explain', script: 'SHOW server_version; EXPLAIN SELECT 1', readOnly: true },
    { name: 'explain analyze runs the statement', script: 'EXPLAIN ANALYZE DELETE FROM t', readOnly: false },
    { name: 'select into makes a table', script: 'SELECT * INTO copy FROM t', readOnly: false },
    { name: 'select for update takes locks', script: 'SELECT * FROM t FOR UPDATE', readOnly: false },
    { name: 'a select then an insert', script: 'SELECT 1; INSERT INTO t VALUES (1)', readOnly: false },
    { name: 'a function call may write', script: 'CALL p()', readOnly: false },
    { name: 'nothing to run', script: '-- nothing', readOnly: false },
  ];
  it.each(cases)('$name', ({ script, readOnly }) => {
    expect(isReadOnlyScript(script)).toBe(readOnly);
  });
});

describe('first keyword and catalogue reload', () => {
  it('skips comments and looks only at the start of the script', () => {
    expect(firstSqlKeyword('-- note\ndrop table t')).toBe('DROP');
    expect(firstSqlKeyword('   ')).toBeNull();
    expect(isTreeChangingQuery('-- note\ndrop table t')).toBe(true);
    expect(isTreeChangingQuery('SELECT 1; CREATE TABLE t (a int)')).toBe(false);
    expect(isTreeChangingQuery('INSERT INTO t VALUES (1)')).toBe(false);
  });
  it.each([
    ['a MySQL "#" comment before CREATE', '# x\nCREATE TABLE t (a int)', 'mysql', true],
    ['a MySQL "-- " comment before DROP', '-- x\nDROP TABLE t', 'mysql', true],
    ['"#" is no comment elsewhere', '# x\nCREATE TABLE t (a int)', 'standard', false],
    ['a MySQL "#" comment hiding the keyword', '# CREATE TABLE t\nSELECT 1', 'mysql', false],
  ] as const)('the tree reload knows the dialect: %s', (_name, script, dialect, reloads) => {
    expect(isTreeChangingQuery(script, dialect)).toBe(reloads);
  });
});

describe('splitSqlStatements', () => {
  const cases: { name: string; script: string; want: string[] }[] = [
    { name: 'empty', script: '', want: [] },
    { name: 'semicolons and comments only', script: ' ; ; -- c\n/* x */', want: [] },
    { name: 'two statements', script: 'SELECT 1;;\nSELECT 2;\n', want: ['SELECT 1', 'SELECT 2'] },
    {
      name: 'quoted semicolons',
      script: `SELECT 'a;b', "c;d", \`e;f\`; SELECT 'it''s'`,
      want: [`SELECT 'a;b', "c;d", \`e;f\``, "SELECT 'it''s'"],
    },
    { name: 'a backslash does not escape', script: "SELECT 'a\\'; SELECT 2", want: ["SELECT 'a\\'", 'SELECT 2'] },
    {
      name: 'dollar bodies',
      script: 'CREATE FUNCTION f() AS $body$ a; b $body$; SELECT 1',
      want: ['CREATE FUNCTION f() AS $body$ a; b $body$', 'SELECT 1'],
    },
    { name: 'mismatched dollar tags cut', script: 'SELECT $a$ x; y $b$', want: ['SELECT $a$ x', 'y $b$'] },
    { name: 'an unclosed block comment adds nothing', script: 'SELECT 1; /* SELECT 2;', want: ['SELECT 1'] },
    { name: 'non-ASCII blanks are trimmed', script: '\u00a0SELECT 1\u3000;', want: ['SELECT 1'] },
  ];
  it.each(cases)('$name', ({ script, want }) => {
    expect(splitSqlStatements(script)).toEqual(want);
  });
});
