import { describe, expect, it } from 'vitest';
import { settings } from '../../test/fixtures';
import {
  baseTagOrder,
  bindingFromKey,
  moveInOrder,
  portToWrite,
  symbolForm,
  validateSettingsImport,
} from './settings-model';

const ALL = [
  'theme',
  'font_size',
  'editor_word_wrap',
  'accent_color',
  'editor_font_size',
  'editor_tab_size',
  'editor_font_family',
  'editor_minimap',
  'table_page_size',
  'table_refresh_rate',
];

describe('validateSettingsImport', () => {
  const file = (extra: Record<string, unknown>) => ({ schemaVersion: 1, settings: { ...settings(), ...extra } });
  const cases: { name: string; parsed: unknown; want: string[] }[] = [
    { name: 'an export passes', parsed: file({}), want: [] },
    { name: 'a top-level list', parsed: [file({})], want: ['settings'] },
    { name: 'settings null', parsed: { schemaVersion: 1, settings: null }, want: ['settings'] },
    { name: 'settings missing', parsed: { schemaVersion: 1 }, want: ['settings'] },
    { name: 'settings a text fails every field', parsed: { settings: 'dark' }, want: ALL },
    { name: 'settings a list fails every field', parsed: { settings: [] }, want: ALL },
    {
      name: 'blue theme and page size 0, in test order',
      parsed: file({ table_page_size: 0, theme: 'blue' }),
      want: ['theme', 'table_page_size'],
    },
    { name: 'editor font size 40 is not range-checked', parsed: file({ editor_font_size: 40 }), want: [] },
    { name: 'accent of 3 and 8 digits pass', parsed: file({ accent_color: '#abc' }), want: [] },
    { name: 'accent of 8 digits passes', parsed: file({ accent_color: '#11223344' }), want: [] },
    { name: 'accent of 5 digits fails', parsed: file({ accent_color: '#12345' }), want: ['accent_color'] },
    {
      name: 'numbers as text fail',
      parsed: file({ editor_tab_size: '4', table_refresh_rate: '0' }),
      want: ['editor_tab_size', 'table_refresh_rate'],
    },
    { name: 'negative refresh rate fails', parsed: file({ table_refresh_rate: -1 }), want: ['table_refresh_rate'] },
    {
      name: 'unknown font family and text minimap',
      parsed: file({ editor_font_family: 'Comic Sans', editor_minimap: 'true' }),
      want: ['editor_font_family', 'editor_minimap'],
    },
    {
      name: 'untested keys may be anything',
      parsed: file({ shortcuts: 5, default_ports: 'x', tag_order: 1, confirm_before_delete: 'no' }),
      want: [],
    },
  ];
  for (const c of cases) {
    it(c.name, () => expect(validateSettingsImport(c.parsed)).toEqual(c.want));
  }
});

describe('shortcut recorder', () => {
  const press = (key: string, mods: Partial<Record<'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  const cases: { name: string; p: ReturnType<typeof press>; want: string | null }[] = [
    { name: 'Ctrl and k', p: press('k', { ctrlKey: true }), want: 'Ctrl+K' },
    {
      name: 'every modifier in order',
      p: press('p', { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }),
      want: 'Meta+Ctrl+Alt+Shift+P',
    },
    { name: 'a named key keeps its name', p: press('ArrowUp', { metaKey: true }), want: 'Meta+ArrowUp' },
    { name: 'a plain key', p: press('Escape'), want: 'Escape' },
    { name: 'a modifier alone is skipped', p: press('Control', { ctrlKey: true }), want: null },
    { name: 'Shift alone is skipped', p: press('Shift', { shiftKey: true }), want: null },
  ];
  for (const c of cases) {
    it(c.name, () => expect(bindingFromKey(c.p)).toBe(c.want));
  }

  const symbols: [string, string][] = [
    ['Ctrl+Shift+k', '⌃⇧K'],
    ['Meta+k', '⌘K'],
    ['meta+ALT+w', '⌘⌥W'],
    ['Ctrl+ArrowUp', '⌃ArrowUp'],
  ];
  for (const [binding, want] of symbols) {
    it(`symbol form of ${binding}`, () => expect(symbolForm(binding)).toBe(want));
  }
});

describe('tag order', () => {
  it('uses the saved order only when it names as many ids as there are tags', () => {
    expect(baseTagOrder(['b', 'a'], ['a', 'b'])).toEqual(['b', 'a']);
    expect(baseTagOrder(['b'], ['b', 'a'])).toEqual(['b', 'a']);
  });

  it('moves an id to a position, shifting those between', () => {
    expect(moveInOrder(['a', 'b', 'c', 'd'], 0, 2)).toEqual(['b', 'c', 'a', 'd']);
    expect(moveInOrder(['a', 'b', 'c', 'd'], 3, 1)).toEqual(['a', 'd', 'b', 'c']);
  });
});

describe('portToWrite', () => {
  const cases: [string, number | null | undefined][] = [
    ['', null],
    ['  ', null],
    ['5432', 5432],
    [' 6379 ', 6379],
    ['0', 0],
    ['-1', -1],
    ['5.5', undefined],
    ['5.', undefined],
    ['1e3', undefined],
    ['-', undefined],
    ['0x10', undefined],
    ['99999999999999999999', undefined],
  ];
  for (const [text, want] of cases) {
    it(`"${text}"`, () => expect(portToWrite(text)).toBe(want));
  }
});
