// Option tables of the settings screen, the check of a settings file before it is imported, and the
// shortcut recorder's key reading.
import { shortcutHint, type ShortcutId } from '../../lib/shortcuts';

export const THEMES = [
  { label: 'Light', value: 'light' },
  { label: 'Dark', value: 'dark' },
  { label: 'System', value: 'system' },
] as const;

export const FONT_SIZES = [
  { label: 'Small', value: 'small' },
  { label: 'Medium', value: 'medium' },
  { label: 'Large', value: 'large' },
] as const;

export const ACCENT_COLORS = [
  '#2563EB',
  '#3B82F6',
  '#06B6D4',
  '#22C55E',
  '#F59E0B',
  '#EF4444',
  '#EC4899',
  '#D946EF',
  '#8B5CF6',
  '#64748B',
] as const;

export const REFRESH_RATES = [
  { label: 'Off', value: '0' },
  { label: '5 seconds', value: '5000' },
  { label: '10 seconds', value: '10000' },
  { label: '30 seconds', value: '30000' },
  { label: '1 minute', value: '60000' },
  { label: '5 minutes', value: '300000' },
] as const;

export const PAGE_SIZES = [
  { label: '50 rows', value: '50' },
  { label: '100 rows', value: '100' },
  { label: '200 rows', value: '200' },
  { label: '500 rows', value: '500' },
] as const;

export const EDITOR_FONT_SIZES = [8, 10, 11, 12, 13, 14, 16, 18, 20, 24] as const;

export const EDITOR_FONT_FAMILIES = [
  'Space Mono',
  'Fira Code',
  'Menlo',
  'Monaco',
  'Consolas',
  'JetBrains Mono',
  'monospace',
] as const;

export const WORD_WRAP = [
  { label: 'Off', value: 'off' },
  { label: 'On', value: 'on' },
] as const;

export const TAB_SIZES = [2, 4, 6, 8] as const;

export const PORT_ENGINES = [
  { id: 'postgresql', label: 'PostgreSQL' },
  { id: 'mysql', label: 'MySQL' },
  { id: 'sqlite', label: 'SQLite' },
  { id: 'redis', label: 'Redis' },
] as const;

export const DEFAULT_PORT_MAP: Readonly<Record<string, number | null>> = {
  postgresql: 5432,
  mysql: 3306,
  sqlite: null,
  redis: 6379,
};

export const TAG_COLORS = [
  '#ef4444',
  '#f97316',
  '#eab308',
  '#22c55e',
  '#06b6d4',
  '#3b82f6',
  '#8b5cf6',
  '#d946ef',
  '#ec4899',
  '#78716c',
] as const;

export const THEME_PREVIEW = {
  light: {
    canvas: '#FAFAFA',
    surface: '#FFFFFF',
    sidebar: '#E4E4E7',
    text: '#18181B',
    muted: '#71717A',
    accent: '#2563EB',
  },
  dark: {
    canvas: '#0A0A0B',
    surface: '#18181B',
    sidebar: '#27272A',
    text: '#FAFAFA',
    muted: '#A1A1AA',
    accent: '#2563EB',
  },
} as const;

export const CUSTOM_SHORTCUTS: readonly { id: ShortcutId; description: string }[] = [
  { id: 'command_palette', description: 'Open command palette / search' },
  { id: 'close_tab', description: 'Close current tab (or return home if none)' },
];

export const SYSTEM_SHORTCUTS: readonly { description: string; keys: readonly string[] }[] = [
  { description: 'Close modal, dropdown, or popover', keys: ['Esc'] },
  { description: 'Submit / confirm in dialogs', keys: ['↵ Enter'] },
  { description: 'Follow foreign-key link on focused cell', keys: ['↵ Enter', 'Space'] },
  { description: 'Toggle row selection', keys: ['Click'] },
  { description: 'Select / deselect all visible rows', keys: ['Header ☐'] },
];

const oneOf =
  (...values: readonly string[]) =>
  (v: unknown) =>
    typeof v === 'string' && values.includes(v);
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const FIELD_TESTS: readonly [string, (v: unknown) => boolean][] = [
  ['theme', oneOf('dark', 'light', 'system')],
  ['font_size', oneOf('small', 'medium', 'large')],
  ['editor_word_wrap', oneOf('off', 'on')],
  ['accent_color', (v) => typeof v === 'string' && /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(v)],
  ['editor_font_size', isNumber],
  ['editor_tab_size', isNumber],
  ['editor_font_family', oneOf(...EDITOR_FONT_FAMILIES)],
  ['editor_minimap', (v) => typeof v === 'boolean'],
  ['table_page_size', (v) => isNumber(v) && v > 0],
  ['table_refresh_rate', (v) => isNumber(v) && v >= 0],
];

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The names of the fields that fail, in test order; empty when the file may be imported. */
export function validateSettingsImport(parsed: unknown): string[] {
  if (!isObject(parsed) || !('settings' in parsed) || parsed.settings === null || parsed.settings === undefined) {
    return ['settings'];
  }
  const settings = parsed.settings;
  if (!isObject(settings)) return FIELD_TESTS.map(([name]) => name);
  return FIELD_TESTS.filter(([name, test]) => !test(settings[name])).map(([name]) => name);
}

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift']);

/** The binding a key press records, or null for a modifier pressed alone. */
export function bindingFromKey(
  press: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>,
): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const parts: string[] = [];
  if (press.metaKey) parts.push('Meta');
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  parts.push(press.key.length === 1 ? press.key.toUpperCase() : press.key);
  return parts.join('+');
}

/** "Ctrl+Shift+k" → "⌃⇧K": the Apple form of a binding. */
export function symbolForm(binding: string): string {
  return shortcutHint(binding, true);
}

/** The tag order after moving the id at `from` to position `to`, the ids between shifting by one. */
export function moveInOrder(order: readonly string[], from: number, to: number): string[] {
  const next = [...order];
  const [id] = next.splice(from, 1);
  if (id === undefined) return next;
  next.splice(to, 0, id);
  return next;
}

/** The order the Tags tab moves in: the saved one when it names as many ids as there are tags. */
export function baseTagOrder(tagOrder: readonly string[], shownIds: readonly string[]): string[] {
  return tagOrder.length === shownIds.length ? [...tagOrder] : [...shownIds];
}

/**
 * What a default-port field writes for its text: null for an empty field, the number for a whole
 * number the store can keep, and undefined (hold the text, write nothing) for anything else, so a
 * half-typed or fractional entry never reaches the stored map.
 */
export function portToWrite(text: string): number | null | undefined {
  const t = text.trim();
  if (t === '') return null;
  if (!/^-?\d+$/.test(t)) return undefined;
  const n = Number(t);
  return Number.isSafeInteger(n) ? n : undefined;
}
