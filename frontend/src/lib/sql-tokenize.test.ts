import { describe, expect, it } from 'vitest';
import { SQL_KEYWORDS, SQL_TYPE_NAMES, tokenizeSqlLine, type SqlTokenKind } from './sql-tokenize';

type Want = [string, SqlTokenKind][];

// Each line with every piece it is cut into, in order.
const CASES: { name: string; line: string; want: Want }[] = [
  {
    name: 'keyword, cast to a type and a trailing comment',
    line: 'select x::int4 -- note',
    want: [
      ['select', 'keyword'],
      [' ', 'plain'],
      ['x', 'plain'],
      ['::', 'operator'],
      ['int4', 'type'],
      [' ', 'plain'],
      ['-- note', 'comment'],
    ],
  },
  {
    name: 'assignment is one operator piece',
    line: 'v := 1.50;',
    want: [
      ['v', 'plain'],
      [' ', 'plain'],
      [':=', 'operator'],
      [' ', 'plain'],
      ['1.50', 'number'],
      [';', 'operator'],
    ],
  },
  {
    name: 'a lone colon is an operator',
    line: 'a:b',
    want: [
      ['a', 'plain'],
      [':', 'operator'],
      ['b', 'plain'],
    ],
  },
  {
    name: 'dollar quotes closed on the line',
    line: 'AS $$ SELECT 1 $$ x',
    want: [
      ['AS', 'keyword'],
      [' ', 'plain'],
      ['$$ SELECT 1 $$', 'string'],
      [' ', 'plain'],
      ['x', 'plain'],
    ],
  },
  {
    name: 'dollar quote left open runs to the end',
    line: 'AS $$ BEGIN',
    want: [
      ['AS', 'keyword'],
      [' ', 'plain'],
      ['$$ BEGIN', 'string'],
    ],
  },
  {
    name: 'tagged dollar quote ends at the same tag only',
    line: '$fn$ a $$ b $fn$;',
    want: [
      ['$fn$ a $$ b $fn$', 'string'],
      [';', 'operator'],
    ],
  },
  {
    name: 'a parameter without a later dollar takes the rest of the line',
    line: 'WHERE id = $1 AND x',
    want: [
      ['WHERE', 'keyword'],
      [' ', 'plain'],
      ['id', 'plain'],
      [' ', 'plain'],
      ['=', 'operator'],
      [' ', 'plain'],
      ['$1 AND x', 'string'],
    ],
  },
  {
    name: 'doubled quotes stay inside the string',
    line: "'it''s' || 'x",
    want: [
      ["'it''s'", 'string'],
      [' ', 'plain'],
      ['||', 'operator'],
      [' ', 'plain'],
      ["'x", 'string'],
    ],
  },
  {
    name: 'block comment closed on the line, and one left open',
    line: 'a /* b */ c /* d',
    want: [
      ['a', 'plain'],
      [' ', 'plain'],
      ['/* b */', 'comment'],
      [' ', 'plain'],
      ['c', 'plain'],
      [' ', 'plain'],
      ['/* d', 'comment'],
    ],
  },
  {
    name: 'two-character comparisons and single operators',
    line: 'a<>b<=c>=d=>e!f',
    want: [
      ['a', 'plain'],
      ['<>', 'operator'],
      ['b', 'plain'],
      ['<=', 'operator'],
      ['c', 'plain'],
      ['>=', 'operator'],
      ['d', 'plain'],
      ['=>', 'operator'],
      ['e', 'plain'],
      ['!', 'operator'],
      ['f', 'plain'],
    ],
  },
  {
    name: 'words are matched upper-cased; digits inside words stay in the word',
    line: 'Returns TimestampTZ tab1_x _y',
    want: [
      ['Returns', 'keyword'],
      [' ', 'plain'],
      ['TimestampTZ', 'type'],
      [' ', 'plain'],
      ['tab1_x', 'plain'],
      [' ', 'plain'],
      ['_y', 'plain'],
    ],
  },
  {
    name: 'a run of white space is one plain piece; other characters are plain one by one',
    line: '\t  é"q"',
    want: [
      ['\t  ', 'plain'],
      ['é', 'plain'],
      ['"', 'plain'],
      ['q', 'plain'],
      ['"', 'plain'],
    ],
  },
  { name: 'empty line', line: '', want: [] },
];

describe('tokenizeSqlLine', () => {
  for (const c of CASES) {
    it(c.name, () => {
      const got = tokenizeSqlLine(c.line).map((t): [string, SqlTokenKind] => [t.text, t.kind]);
      expect(got).toEqual(c.want);
      expect(got.map(([text]) => text).join('')).toBe(c.line);
    });
  }

  it('has the two fixed word lists', () => {
    expect(SQL_KEYWORDS.size).toBe(103);
    expect(SQL_TYPE_NAMES.size).toBe(39);
    expect(SQL_KEYWORDS.has('PLPGSQL')).toBe(true);
    expect(SQL_TYPE_NAMES.has('VOID')).toBe(true);
  });
});
