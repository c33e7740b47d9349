// Turning the diagram into an image file: names, sizes and the bytes of a data URL.
import { getNodesBounds, getViewportForBounds, type Node, type Viewport } from '@xyflow/react';

export type ExportFormat = 'png' | 'jpeg' | 'svg';
export type ExportScope = 'schema' | 'viewport';
export type ExportBackground = 'opaque' | 'transparent';

export const SCHEMA_EXPORT_WIDTH = 1600;
export const SCHEMA_EXPORT_HEIGHT = 1000;
export const EXPORT_BACKGROUND = '#0a0a0b';

/**
 * The fill of an opaque export: the canvas colour of the theme on screen ("#0a0a0b" in the dark
 * one), so the light theme's dark text and lines are not drawn on near-black.
 */
export function exportBackground(): string {
  const canvas = getComputedStyle(document.documentElement).getPropertyValue('--color-canvas').trim();
  return canvas || EXPORT_BACKGROUND;
}

const EXTENSIONS: Record<ExportFormat, string> = { png: 'png', jpeg: 'jpg', svg: 'svg' };
const FILTER_NAMES: Record<ExportFormat, string> = { png: 'PNG', jpeg: 'JPEG', svg: 'SVG' };

export function extensionFor(format: ExportFormat): string {
  return EXTENSIONS[format];
}

export function filterNameFor(format: ExportFormat): string {
  return FILTER_NAMES[format];
}

/** The local date and time as the locale writes it, safe for a file name on every system. */
export function fileStamp(date: Date, locale?: string): string {
  return date
    .toLocaleString(locale)
    .replace(/[\\/:*?"<>|]/g, '-')
    .replace(/\s+/g, '-');
}

export function exportFileName(
  currentDatabase: string | null,
  currentSchema: string | null,
  format: ExportFormat,
  stamp: string,
): string {
  const base = currentDatabase || currentSchema || 'schema';
  return `${base}-${stamp}.${extensionFor(format)}`;
}

/** The data after the first comma: Base64 when the header says so, else percent-encoded bytes. */
export function dataUrlToBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',');
  const header = comma < 0 ? '' : dataUrl.slice(0, comma);
  const body = comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
  if (/;base64/i.test(header)) {
    const binary = atob(body);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  // Percent escapes are bytes already (UTF-8 for the SVG text); other characters are taken as
  // UTF-8 text.
  const out: number[] = [];
  const encoder = new TextEncoder();
  for (let i = 0; i < body.length;) {
    if (body[i] === '%' && /^[0-9a-fA-F]{2}$/.test(body.slice(i + 1, i + 3))) {
      out.push(parseInt(body.slice(i + 1, i + 3), 16));
      i += 3;
      continue;
    }
    const code = body.codePointAt(i) ?? 0;
    const char = String.fromCodePoint(code);
    for (const b of encoder.encode(char)) out.push(b);
    i += char.length;
  }
  return Uint8Array.from(out);
}

/** Pan and zoom that fit every node into the schema export's frame, or null when there is nothing. */
export function schemaExportViewport(nodes: readonly Node[]): Viewport | null {
  const bounds = getNodesBounds([...nodes]);
  if (bounds.width === 0 && bounds.height === 0) return null;
  return getViewportForBounds(bounds, SCHEMA_EXPORT_WIDTH, SCHEMA_EXPORT_HEIGHT, 0.5, 2, 0.05);
}

/** The web view's own download of a data URL. */
export function downloadDataUrl(dataUrl: string, fileName: string): void {
  const link = document.createElement('a');
  link.href = dataUrl;
  link.download = fileName;
  link.rel = 'noopener';
  document.body.appendChild(link);
  link.click();
  link.remove();
}
