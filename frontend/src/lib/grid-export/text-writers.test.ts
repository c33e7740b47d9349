import { describe, expect, it } from 'vitest';
import type { JsonValue } from '../../ipc/types/json';
import { buildCsv, buildJson, buildMarkdown, buildSql, csvField, markdownCell, sqlValue } from './text-writers';

const cols = (...names: string[]) => names.map((name) => ({ name }));

describe('csvField', () => {
  const cases: { name: string; value: JsonValue; out: string }[] = [
    { name: 'null is empty', value: null, out: '' },
    { name: 'plain text', value: 'abc', out: 'abc' },
    // The formula guard is for text: a number is never a formula and stays summable.
    { name: 'negative number stays a number', value: -5, out: '-5' },
    { name: 'negative number as text', value: '-5', out: "'-5" },
    { name: 'positive number with exponent', value: 1e21, out: '1e+21' },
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

  it('writes an SQL insert script with the names quoted for the engine', () => {
    const target = { engine: 'postgresql', schema: 'public', table: 't' };
    expect(buildSql(cols('id', 'data'), rows, 'public.t', target)).toBe(
      '-- public.t\n' +
        'INSERT INTO "public"."t" ("id", "data") VALUES (1, \'a,b\');\n' +
        'INSERT INTO "public"."t" ("id", "data") VALUES (NULL, \'{"k":"v"}\');',
    );
    expect(buildSql(cols('id'), [], 'Query 2')).toBe('-- Query 2');
  });

  it.each([
    { engine: 'postgresql', schema: 'my"s', table: 'order', column: 'select', out: '"my""s"."order" ("select")' },
    { engine: 'sqlite', schema: 'main', table: 'a b', column: 'x"y', out: '"main"."a b" ("x""y")' },
    { engine: 'mysql', schema: 'shop', table: 'or`der', column: 'key', out: '`shop`.`or``der` (`key`)' },
    { engine: 'mariadb', schema: null, table: 'Query 2', column: 'n', out: '`Query 2` (`n`)' },
  ])('quotes table and column names on $engine', ({ engine, schema, table, column, out }) => {
    const script = buildSql(cols(column), [[1]], 'x', { engine, schema, table });
    expect(script.split('\n')[1]).toBe(`INSERT INTO ${out} VALUES (1);`);
  });

  it('writes a Markdown table with pipes, backslashes and line breaks escaped', () => {
    expect(buildMarkdown(cols('id', 'da|ta'), [...rows, [true, 'a|b\nc\\d\r\ne']])).toBe(
      '| id | da\\|ta |\n| --- | --- |\n| 1 | a,b |\n| *NULL* | {"k":"v"} |\n| true | a\\|b<br>c\\\\d<br>e |',
    );
  });

  it.each([
    { text: 'a|b', out: 'a\\|b' },
    { text: 'C:\\dir', out: 'C:\\\\dir' },
    { text: '\\|', out: '\\\\\\|' },
    { text: 'one\rtwo\nthree', out: 'one<br>two<br>three' },
  ])('escapes $text for a Markdown cell', ({ text, out }) => {
    expect(markdownCell(text)).toBe(out);
  });
});
