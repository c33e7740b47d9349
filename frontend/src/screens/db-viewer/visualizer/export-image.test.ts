import { describe, expect, it } from 'vitest';
import { dataUrlToBytes, exportBackground, exportFileName, fileStamp, schemaExportViewport } from './export-image';

describe('exportFileName', () => {
  it.each([
    ['shop', 'public', 'png', 'shop-STAMP.png'],
    [null, 'public', 'jpeg', 'public-STAMP.jpg'],
    ['', '', 'svg', 'schema-STAMP.svg'],
    [null, null, 'png', 'schema-STAMP.png'],
  ] as const)('%s / %s / %s', (database, schema, format, want) => {
    expect(exportFileName(database, schema, format, 'STAMP')).toBe(want);
  });
});

describe('fileStamp', () => {
  it('replaces the characters file systems refuse and runs of white space', () => {
    const stamp = fileStamp(new Date(2026, 11, 19, 5, 7, 9), 'en-US');
    expect(stamp).toBe('12-19-2026,-5-07-09-AM');
    expect(stamp).not.toMatch(/[\\/:*?"<>|\s]/);
  });
});

describe('exportBackground', () => {
  it("fills with the canvas of the theme on screen, the dark one's by default", () => {
    expect(exportBackground()).toBe('#0a0a0b');
    document.documentElement.style.setProperty('--color-canvas', '#fafafa');
    expect(exportBackground()).toBe('#fafafa');
    document.documentElement.style.removeProperty('--color-canvas');
  });
});

describe('dataUrlToBytes', () => {
  it('decodes Base64 whatever the letter case of its marker', () => {
    expect([...dataUrlToBytes('data:image/png;base64,iVBORw==')]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect([...dataUrlToBytes('data:image/png;BASE64,AAE=')]).toEqual([0, 1]);
  });

  it('takes percent escapes as bytes, so SVG text stays UTF-8', () => {
    const svg = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent('<svg>Übersicht 表</svg>');
    expect(new TextDecoder().decode(dataUrlToBytes(svg))).toBe('<svg>Übersicht 表</svg>');
    // Characters left unescaped are written as UTF-8 as well.
    expect(new TextDecoder().decode(dataUrlToBytes('data:text/plain,a%20ü,b'))).toBe('a ü,b');
  });
});

describe('schemaExportViewport', () => {
  it('is null without nodes and fits the nodes into the frame with the zoom held between 0.5 and 2', () => {
    expect(schemaExportViewport([])).toBeNull();
    const small = schemaExportViewport([{ id: 'a', position: { x: 0, y: 0 }, width: 240, height: 64, data: {} }]);
    expect(small?.zoom).toBe(2);
    const nodes = Array.from({ length: 40 }, (_, i) => ({
      id: String(i),
      position: { x: i * 300, y: 0 },
      width: 240,
      height: 400,
      data: {},
    }));
    expect(schemaExportViewport(nodes)?.zoom).toBe(0.5);
  });
});
