import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import {
  buildExportFile,
  exportedFromTableMessage,
  exportedMessage,
  exportFileBytes,
  tableSelectAllSql,
} from './build-export';
import { EXPORT_FORMATS } from './formats';

describe('buildExportFile', () => {
  const columns = [{ name: 'id' }];
  const rows = [[1, '(0,1)']];
  const cases = [
    { format: 'json', fileName: 'public.t.json', mediaType: 'application/json', data: '[\n  {\n    "id": 1\n  }\n]' },
    { format: 'csv', fileName: 'public.t.csv', mediaType: 'text/csv', data: 'id\n1' },
    {
      format: 'sql',
      fileName: 'public.t.sql',
      mediaType: 'application/sql',
      data: '-- public.t\nINSERT INTO "public"."t" ("id") VALUES (1);',
    },
    { format: 'md', fileName: 'public.t.md', mediaType: 'text/markdown', data: '| id |\n| --- |\n| 1 |' },
  ];
  it.each(cases)('$format', ({ format, fileName, mediaType, data }) => {
    const source = { engine: 'postgresql', schema: 'public', table: 't' };
    expect(buildExportFile(rows, columns, format, 'public.t', source)).toEqual({
      fileName,
      mediaType,
      data,
      cutCells: 0,
    });
  });

  it('gives xlsx bytes', () => {
    const file = buildExportFile(rows, columns, 'xlsx', 'Query 3')!;
    expect(file.fileName).toBe('Query 3.xlsx');
    expect(file.mediaType).toBe('application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
    const sheet = strFromU8(unzipSync(file.data as Uint8Array)['xl/worksheets/sheet1.xml']!);
    expect(sheet).toContain('<row r="2"><c r="A2" t="inlineStr"><is><t>1</t></is></c></row>');
  });

  it('gives nothing for an unknown format', () => {
    expect(buildExportFile(rows, columns, 'pdf', 'x')).toBeNull();
  });
});

it('lists the formats in menu order with their labels', () => {
  expect(EXPORT_FORMATS.map((f) => [f.format, f.label, f.menuItem])).toEqual([
    ['json', 'JSON', 'Export data (JSON)'],
    ['csv', 'CSV', 'Export data (CSV)'],
    ['sql', 'SQL', 'Export data (SQL)'],
    ['md', 'Markdown', 'Export data (Markdown)'],
    ['xlsx', 'Excel', 'Export data (Excel)'],
  ]);
});

it('words the toast by the row count', () => {
  expect(exportedMessage(0, 'CSV')).toBe('Exported 0 rows as CSV');
  expect(exportedMessage(1, 'Excel')).toBe('Exported 1 row as Excel');
  expect(exportedMessage(1000, 'Markdown')).toBe('Exported 1000 rows as Markdown');
});

describe('tableSelectAllSql', () => {
  const cases = [
    { engine: 'postgresql', schema: 'public', table: 'a"b', sql: 'SELECT * FROM "public"."a""b"' },
    { engine: 'sqlite', schema: 'main', table: 't', sql: 'SELECT * FROM "main"."t"' },
    { engine: 'mysql', schema: 'shop', table: 'or`ders', sql: 'SELECT * FROM `shop`.`or``ders`' },
    { engine: 'mariadb', schema: 'shop', table: 'x"y', sql: 'SELECT * FROM `shop`.`x"y`' },
  ];
  it.each(cases)('$engine $table', ({ engine, schema, table, sql }) => {
    expect(tableSelectAllSql(engine, schema, table)).toBe(sql);
  });
});

it('adds the cut to the explorer toast only when rows were left out', () => {
  expect(exportedFromTableMessage(1000, 'CSV', 2500)).toBe('Exported 1000 rows as CSV (first 1000 of 2500)');
  expect(exportedFromTableMessage(3, 'JSON', 3)).toBe('Exported 3 rows as JSON');
  expect(exportedFromTableMessage(1, 'SQL', 1)).toBe('Exported 1 row as SQL');
});

it('encodes text files as UTF-8 without a byte-order mark', () => {
  const file = buildExportFile([['é😀']], [{ name: 'n' }], 'csv', 't')!;
  expect(Array.from(exportFileBytes(file))).toEqual([0x6e, 0x0a, 0xc3, 0xa9, 0xf0, 0x9f, 0x98, 0x80]);
  const xlsx = buildExportFile([['é😀']], [{ name: 'n' }], 'xlsx', 't')!;
  expect(exportFileBytes(xlsx)).toBe(xlsx.data);
  expect(strFromU8(unzipSync(exportFileBytes(xlsx))['xl/worksheets/sheet1.xml']!)).toContain('<t>é😀</t>');
});
