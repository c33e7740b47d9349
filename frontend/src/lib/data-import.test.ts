import { describe, expect, it } from 'vitest';
import { buildCsv } from './grid-export';
import {
  IMPORT_MAX_ROWS,
  initialMapping,
  parseCsvText,
  parseImportText,
  rowLimitText,
  SKIP_COLUMN,
  stagedImport,
} from './data-import';

describe('parseCsvText', () => {
  const cases = [
    {
      name: 'quoted comma, line break and doubled quote',
      text: 'a,b\n"x,1","say ""hi""\nthere"',
      rows: [['x,1', 'say "hi"\nthere']],
    },
    { name: 'a quote opens anywhere in a field', text: 'a\nab"c,d"e', rows: [['abc,de']] },
    {
      name: 'CRLF is one row end',
      text: 'a,b\r\n1,2\r\n3,4',
      rows: [
        ['1', '2'],
        ['3', '4'],
      ],
    },
    { name: 'lone CR ends a row', text: 'a\r1\r2', rows: [['1'], ['2']] },
    {
      name: 'empty lines skipped, also at the end',
      text: 'a,b\n\n1,2\n\n\n3,4\n\n',
      rows: [
        ['1', '2'],
        ['3', '4'],
      ],
    },
    { name: 'a byte-order mark dropped', text: '\ufeffid\n7', rows: [['7']] },
    { name: 'fields are not trimmed', text: 'a\n  x ', rows: [['  x ']] },
  ];
  it.each(cases)('$name', ({ text, rows }) => {
    expect(parseCsvText(text).rows).toEqual(rows);
  });

  it('reads back what the grid export wrote', () => {
    const written = buildCsv(
      [{ name: 'id' }, { name: 'note' }],
      [
        [-3, '=x'],
        [null, 'a,"b"\nc'],
      ],
    );
    expect(parseCsvText(written)).toEqual({
      headers: ['id', 'note'],
      rows: [
        ['-3', "'=x"],
        ['', 'a,"b"\nc'],
      ],
    });
  });

  const malformed = [
    {
      name: 'a row with an extra field',
      text: 'a,b\n1,2\n3,4,5\n6,7',
      error: 'line 3: 3 fields where the header has 2',
    },
    {
      name: 'a row with a field missing',
      text: 'a,b\r\n1,2\r\n\r\n4',
      error: 'line 4: 1 field where the header has 2',
    },
    {
      name: 'a stray quote that swallows the rest',
      text: 'a,b\n1,2\n3,5" tall\n6,7\n8,9',
      error: 'line 3: a quoted field is not closed',
    },
    {
      name: 'a quoted line break counts as a line',
      text: 'a,b\n"x\ny",1\n2',
      error: 'line 4: 1 field where the header has 2',
    },
  ];
  it.each(malformed)('refuses $name with its line', ({ text, error }) => {
    expect(() => parseCsvText(text)).toThrow(error);
  });

  it.each(['', ' \n\t', '\ufeff  '])('refuses an empty file %j', (text) => {
    expect(() => parseCsvText(text)).toThrow('CSV input is empty');
  });
});

describe('parseImportText', () => {
  it("reads a JSON list of objects by the first record's members", () => {
    expect(parseImportText(' [{"a":1,"b":"x"},{"a":null,"c":true}] ')).toEqual({
      headers: ['a', 'b'],
      rows: [
        ['1', 'x'],
        ['', ''],
      ],
    });
  });

  it.each([
    { name: 'one member wrapping the records', text: '{"data":[{"n":1}]}', want: { headers: ['n'], rows: [['1']] } },
    {
      name: 'a single object',
      text: '{"a":1,"b":[1,{"k":2}]}',
      want: { headers: ['a', 'b'], rows: [['1', '[1,{"k":2}]']] },
    },
    { name: 'an empty list', text: '[]', want: { headers: [], rows: [] } },
    {
      name: 'list records by position',
      text: '[[1,"x"],[2]]',
      want: {
        headers: ['0', '1'],
        rows: [
          ['1', 'x'],
          ['2', ''],
        ],
      },
    },
    { name: 'a plain record gives empty texts', text: '[{"a":1},5]', want: { headers: ['a'], rows: [['1'], ['']] } },
    {
      name: 'booleans and floats',
      text: '[{"f":false,"x":3.25,"y":1.50}]',
      want: { headers: ['f', 'x', 'y'], rows: [['false', '3.25', '1.5']] },
    },
    {
      name: 'large integers keep their digits',
      text: '[{"n":9007199254740993,"m":-12345678901234567890}]',
      want: { headers: ['n', 'm'], rows: [['9007199254740993', '-12345678901234567890']] },
    },
    {
      name: 'digits inside texts are left alone',
      text: '[{"s":"q\\"9007199254740993","e":1e3}]',
      want: { headers: ['s', 'e'], rows: [['q"9007199254740993', '1000']] },
    },
  ])('$name', ({ text, want }) => {
    expect(parseImportText(text)).toEqual(want);
  });

  it.each([
    { text: '   ', error: 'Import input is empty' },
    { text: '[{"a":1},', error: 'Invalid JSON' },
    { text: '{oops}', error: 'Invalid JSON' },
  ])('refuses $text', ({ text, error }) => {
    expect(() => parseImportText(text)).toThrow(error);
  });

  it('takes anything else as CSV', () => {
    expect(parseImportText('id\n1\n')).toEqual({ headers: ['id'], rows: [['1']] });
  });
});

describe('staging', () => {
  const parsed = { headers: ['a', 'b', 'c', 'd', 'e'], rows: [['0042', 'true', '', '9007199254740993', '-7']] };

  it('maps by position and skips the headers beyond the table', () => {
    expect(initialMapping(parsed.headers, ['x', 'y', 'z'])).toEqual({
      a: 'x',
      b: 'y',
      c: 'z',
      d: SKIP_COLUMN,
      e: SKIP_COLUMN,
    });
  });

  it('sends every value as text, an empty field as null', () => {
    const mapping = { a: 'x', b: 'y', c: 'z', d: 'w', e: 'v' };
    expect(stagedImport(parsed, mapping)).toEqual({
      columns: ['x', 'y', 'z', 'w', 'v'],
      rows: [['0042', 'true', null, '9007199254740993', '-7']],
    });
  });

  it("leaves out skipped headers; a repeated header takes the first one's value", () => {
    const twice = { headers: ['a', 'b', 'a'], rows: [['1', '2', '3']] };
    expect(stagedImport(twice, { a: 'x', b: SKIP_COLUMN })).toEqual({ columns: ['x', 'x'], rows: [['1', '1']] });
  });

  it('words the row limit with digit grouping', () => {
    expect(IMPORT_MAX_ROWS).toBe(100000);
    expect(rowLimitText(100001)).toBe(
      `File has ${(100001).toLocaleString()} rows; limit is ${(100000).toLocaleString()}`,
    );
  });
});
