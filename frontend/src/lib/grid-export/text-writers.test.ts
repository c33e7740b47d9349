import { describe, expect, it } from 'vitest';
import type { JsonValue } from '../../ipc/types/json';
import { buildCsv, buildJson, buildMarkdown, buildSql, csvField, sqlValue } from './text-writers';

const cols = (...names: string[]) => names.map((name) => ({ name }));

describe('csvField', () => {
  const cases: { name: string; value: JsonValue; out: string }[] = [
    { name: 'null is empty', value: null, out: '' },
    { name: 'plain text', value: 'abc', out: 'abc' },
    { name: 'negative number gets apostrophe', value: -5, out: "'-5" },
    { name: 'negative number as text', value: '-5', out: "'-5" },
    { name: 'comma is quoted', value: 'a,b', out: '"a,b"' },
    { name: 'formula with comma: apostrophe then quotes', value: '=1+1,2', out: '"\'=1+1,2"' },
    { name: 'plus lead', value: '+1', out: "'+1" },
    { name: 'at lead', value: '@SUM(A1)', out: "'@SUM(A1)" },
    { name: 'tab lead', value: '\tx', out: "'\tx" },
    { name: 'carriage return lead is also quoted', value: '\rx', out: '"\'\rx"' },
    { name: 'inner double quotes doubled', value: 'say "hi"', out: '"say ""hi"""' },
    { name: 'line feed quoted', value: 'a\nb', out: '"a\nb"' },
    { name: 'boolean', value: true, out: 'true' },
    { name: 'number', value: 1.5, out: '1.5' },
    { name: 'object as compact JSON', value: { a: 1, b: [true, null] }, out: '"{""a"":1,""b"":[true,null]}"' },
    { name: 'empty text', value: '', out: '' },
  ];
  it.each(cases)('$name', ({ value, out }) => {
    expect(csvField(value)).toBe(out);
  });
});

describe('sqlValue', () => {
  const cases: { name: string; value: JsonValue; out: string }[] = [
    { name: 'null', value: null, out: 'NULL' },
    { name: 'number', value: -2.25, out: '-2.25' },
    { name: 'single quote doubled', value: "it's", out: "'it''s'" },
    { name: 'boolean quoted', value: false, out: "'false'" },
    { name: 'bigint text quoted', value: '9007199254740993', out: "'9007199254740993'" },
    { name: 'array as JSON', value: [1, "o'k"], out: "'[1,\"o''k\"]'" },
  ];
  it.each(cases)('$name', ({ value, out }) => {
    expect(sqlValue(value)).toBe(out);
  });
});

// Third cell of each row is the hidden row locator of a table without a primary key.
const rows: JsonValue[][] = [
  [1, 'a,b', '(0,1)'],
  [null, { k: 'v' }, '(0,2)'],
];

describe('whole files', () => {
  it('writes CSV with a header and no final line feed', () => {
    expect(buildCsv(cols('id', 'data'), rows)).toBe('id,data\n1,"a,b"\n,"{""k"":""v""}"');
  });

  it('writes the header line alone for no rows', () => {
    expect(buildCsv(cols('id', 'name'), [])).toBe('id,name');
  });

  it('writes JSON objects, indented, values unchanged', () => {
    expect(buildJson(cols('id', 'data'), rows)).toBe(
      '[\n  {\n    "id": 1,\n    "data": "a,b"\n  },\n  {\n    "id": null,\n    "data": {\n      "k": "v"\n    }\n  }\n]',
    );
    expect(buildJson(cols('id'), [])).toBe('[]');
  });

  it('lets the later of two same-named columns win in JSON and fills missing values with null', () => {
    expect(JSON.parse(buildJson(cols('x', 'x', 'y'), [[1, 2]]))).toEqual([{ x: 2, y: null }]);
  });

  it('writes an SQL insert script with unquoted names', () => {
    expect(buildSql(cols('id', 'data'), rows, 'public.t')).toBe(
      '-- public.t\n' +
        "INSERT INTO public.t (id, data) VALUES (1, 'a,b');\n" +
        'INSERT INTO public.t (id, data) VALUES (NULL, \'{"k":"v"}\');',
    );
    expect(buildSql(cols('id'), [], 'Query 2')).toBe('-- Query 2');
  });

  it('writes a Markdown table without escaping', () => {
    expect(buildMarkdown(cols('id', 'data'), [...rows, [true, 'a|b\nc']])).toBe(
      '| id | data |\n| --- | --- |\n| 1 | a,b |\n| *NULL* | {"k":"v"} |\n| true | a|b\nc |',
    );
  });
});
