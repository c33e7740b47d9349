import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { buildXlsxPackage, buildXlsxWorkbook, columnLetters, columnWidth, sheetCellText, xmlEscape } from './xlsx';

describe('columnLetters', () => {
  const cases = [
    [1, 'A'],
    [26, 'Z'],
    [27, 'AA'],
    [52, 'AZ'],
    [53, 'BA'],
    [702, 'ZZ'],
    [703, 'AAA'],
  ] as const;
  it.each(cases)('%i is %s', (n, letters) => {
    expect(columnLetters(n)).toBe(letters);
  });
});

describe('columnWidth', () => {
  const cases = [
    ['id', 8],
    ['abcdefgh', 10],
    ['x'.repeat(58), 60],
    ['x'.repeat(70), 60],
    ['名前', 8],
  ] as const;
  it.each(cases)('%s is %i wide', (name, width) => {
    expect(columnWidth(name)).toBe(width);
  });
});

it('escapes the four XML characters, ampersand first', () => {
  expect(xmlEscape('a&b<c>"d\'')).toBe("a&amp;b&lt;c&gt;&quot;d'");
  expect(xmlEscape('&lt;')).toBe('&amp;lt;');
});

const DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

describe('buildXlsxWorkbook', () => {
  const zip = buildXlsxWorkbook(
    [{ name: 'id' }, { name: 'note' }],
    [
      [-1, 'a<b & "c"', '(0,1)'],
      [null, { k: [1] }],
      [true, ' lead'],
    ],
  );
  const entries = unzipSync(zip);
  const text = (name: string) => strFromU8(entries[name]!);

  it('holds the five parts in order, deflated', () => {
    expect(Object.keys(entries)).toEqual([
      '[Content_Types].xml',
      '_rels/.rels',
      'xl/workbook.xml',
      'xl/_rels/workbook.xml.rels',
      'xl/worksheets/sheet1.xml',
    ]);
    // Local file header: compression method 8 is deflate.
    expect(zip[8]).toBe(8);
    for (const name of Object.keys(entries)) expect(text(name).startsWith(DECL)).toBe(true);
  });

  it('writes the package and workbook documents', () => {
    expect(text('[Content_Types].xml')).toBe(
      DECL +
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
        '</Types>',
    );
    expect(text('_rels/.rels')).toBe(
      DECL +
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>' +
        '</Relationships>',
    );
    expect(text('xl/workbook.xml')).toBe(
      DECL +
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
        '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
    );
    expect(text('xl/_rels/workbook.xml.rels')).toBe(
      DECL +
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>' +
        '</Relationships>',
    );
  });

  it('writes every cell as an inline string, without the row locator', () => {
    const c = (ref: string, t: string, space = '') => `<c r="${ref}" t="inlineStr"><is><t${space}>${t}</t></is></c>`;
    expect(text('xl/worksheets/sheet1.xml')).toBe(
      DECL +
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cols>\n' +
        '  <col min="1" max="1" width="8" customWidth="1"/>\n' +
        '  <col min="2" max="2" width="8" customWidth="1"/>\n' +
        '</cols><sheetData>' +
        `<row r="1">${c('A1', 'id')}${c('B1', 'note')}</row>` +
        `<row r="2">${c('A2', '-1')}${c('B2', 'a&lt;b &amp; &quot;c&quot;')}</row>` +
        `<row r="3">${c('A3', '')}${c('B3', '{&quot;k&quot;:[1]}')}</row>` +
        `<row r="4">${c('A4', 'true')}${c('B4', ' lead', ' xml:space="preserve"')}</row>` +
        '</sheetData></worksheet>',
    );
  });

  it('names the 27th and 53rd columns AA and BA', () => {
    const columns = Array.from({ length: 53 }, (_, i) => ({ name: `c${i + 1}` }));
    const sheet = strFromU8(
      unzipSync(buildXlsxWorkbook(columns, [columns.map((_, i) => i)]))['xl/worksheets/sheet1.xml']!,
    );
    expect(sheet).toContain('<c r="AA2" t="inlineStr"><is><t>26</t></is></c>');
    expect(sheet).toContain('<c r="BA2" t="inlineStr"><is><t>52</t></is></c>');
    expect(sheet).toContain('<c r="BA1" t="inlineStr"><is><t>c53</t></is></c>');
  });

  it('writes a header-only sheet for no rows and leaves out cols when there are no columns', () => {
    const sheet = (names: string[]) =>
      strFromU8(
        unzipSync(
          buildXlsxWorkbook(
            names.map((name) => ({ name })),
            [],
          ),
        )['xl/worksheets/sheet1.xml']!,
      );
    expect(sheet(['id'])).toContain(
      '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c></row></sheetData>',
    );
    expect(sheet([])).toBe(
      DECL +
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"></row></sheetData></worksheet>',
    );
  });
});

describe('cell text a spreadsheet can read', () => {
  const cases = [
    {
      name: 'C0 controls dropped, tab and line breaks kept',
      text: 'a\u0000b\u0007c\td\ne\rf\u001f',
      out: 'abc\td\ne\rf',
    },
    { name: 'vertical tab and form feed dropped', text: 'x\u000b\u000cy', out: 'xy' },
    { name: 'U+FFFE and U+FFFF dropped', text: 'p\ufffeq\uffff', out: 'pq' },
    { name: 'lone surrogates dropped, pairs kept', text: '\ud800a\udc00b😀', out: 'ab😀' },
    { name: 'text at the limit kept whole', text: 'x'.repeat(32767), out: 'x'.repeat(32767) },
  ];
  it.each(cases)('$name', ({ text, out }) => {
    expect(sheetCellText(text)).toEqual({ text: out, cut: false });
  });

  it('cuts at 32,767 characters, never inside a surrogate pair', () => {
    expect(sheetCellText('y'.repeat(40000))).toEqual({ text: 'y'.repeat(32767), cut: true });
    const paired = 'y'.repeat(32766) + '😀' + 'z';
    expect(sheetCellText(paired)).toEqual({ text: 'y'.repeat(32766), cut: true });
  });

  it('writes a parseable sheet and counts the cut cells', () => {
    const { bytes, cutCells } = buildXlsxPackage(
      [{ name: 'n\u0001ote' }, { name: 'x' }],
      [
        ['  both  ', 'z'.repeat(33000)],
        ['bell\u0007', 'w'.repeat(32768)],
      ],
    );
    expect(cutCells).toBe(2);
    const sheet = strFromU8(unzipSync(bytes)['xl/worksheets/sheet1.xml']!);
    expect(sheet).toContain('<t>note</t>');
    expect(sheet).toContain('<t xml:space="preserve">  both  </t>');
    expect(sheet).toContain('<t>bell</t>');
    expect(sheet).toContain(`<t>${'z'.repeat(32767)}</t>`);
    expect(sheet).not.toContain('z'.repeat(32768));
    // Every character left is one XML 1.0 allows.
    expect(new DOMParser().parseFromString(sheet, 'application/xml').querySelector('parsererror')).toBeNull();
  });
});
