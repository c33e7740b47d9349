import { describe, expect, it } from 'vitest';
import { bindingText, isApplePlatform, matchesBinding, parseBinding, shortcutHint } from './shortcuts';

describe('parseBinding', () => {
  const cases = [
    { name: 'default palette', text: 'Meta+k', want: { meta: true, ctrl: false, key: 'k' } },
    { name: 'cmd is meta, case ignored', text: 'CMD+Shift+W', want: { meta: true, ctrl: false, key: 'w' } },
    { name: 'ctrl with alt', text: 'Ctrl+Alt+P', want: { meta: false, ctrl: true, key: 'p' } },
    { name: 'bare key', text: 'F5', want: { meta: false, ctrl: false, key: 'f5' } },
    { name: 'shift alone is invalid', text: 'Shift', want: null },
    { name: 'modifiers only are invalid', text: 'Ctrl+Meta', want: null },
    { name: 'empty text is invalid', text: '', want: null },
  ];
  for (const c of cases) {
    it(c.name, () => expect(parseBinding(c.text)).toEqual(c.want));
  }
});

describe('matchesBinding', () => {
  const press = (key: string, mods: { meta?: boolean; ctrl?: boolean } = {}) => ({
    key,
    metaKey: mods.meta ?? false,
    ctrlKey: mods.ctrl ?? false,
  });
  const cases = [
    { name: 'Meta+k answers Cmd+K', binding: 'Meta+k', press: press('k', { meta: true }), want: true },
    { name: 'Meta+k answers Ctrl+K (no Meta key)', binding: 'Meta+k', press: press('k', { ctrl: true }), want: true },
    { name: 'Meta+k needs a modifier', binding: 'Meta+k', press: press('k'), want: false },
    { name: 'Meta+k other key', binding: 'Meta+k', press: press('j', { meta: true }), want: false },
    { name: 'Ctrl+K answers Ctrl+K', binding: 'Ctrl+K', press: press('k', { ctrl: true }), want: true },
    { name: 'Ctrl+K answers Ctrl+Shift+K', binding: 'Ctrl+K', press: press('K', { ctrl: true }), want: true },
    {
      name: 'Ctrl+K refuses Cmd+Ctrl+K',
      binding: 'Ctrl+K',
      press: press('k', { ctrl: true, meta: true }),
      want: false,
    },
    { name: 'Ctrl+K refuses plain K', binding: 'Ctrl+K', press: press('k'), want: false },
    { name: 'bare key refuses Ctrl', binding: 'F5', press: press('F5', { ctrl: true }), want: false },
    { name: 'bare key matches', binding: 'F5', press: press('F5'), want: true },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const binding = parseBinding(c.binding);
      expect(binding).not.toBeNull();
      expect(matchesBinding(binding!, c.press)).toBe(c.want);
    });
  }
});

describe('bindingText', () => {
  const cases: { name: string; map: Record<string, string> | null; want: string }[] = [
    { name: 'no map: default', map: null, want: 'Meta+w' },
    { name: 'no entry: default', map: { command_palette: 'Ctrl+p' }, want: 'Meta+w' },
    { name: 'own entry wins', map: { close_tab: 'Ctrl+q' }, want: 'Ctrl+q' },
    { name: 'empty entry disables instead of falling back', map: { close_tab: '' }, want: '' },
  ];
  for (const c of cases) {
    it(c.name, () => expect(bindingText('close_tab', c.map)).toBe(c.want));
  }
});

describe('shortcutHint', () => {
  const cases: [binding: string, linux: string, mac: string][] = [
    ['Meta+k', 'Ctrl+K', '⌘K'],
    ['Ctrl+K', 'Ctrl+K', '⌃K'],
    ['Meta+Ctrl+k', 'Ctrl+K', '⌘⌃K'],
    ['cmd+Shift+p', 'Ctrl+Shift+P', '⌘⇧P'],
    ['meta+ALT+w', 'Ctrl+Alt+W', '⌘⌥W'],
    ['Ctrl+ArrowUp', 'Ctrl+ArrowUp', '⌃ArrowUp'],
    ['F5', 'F5', 'F5'],
    ['', '', ''],
  ];
  for (const [binding, linux, mac] of cases) {
    it(`${binding || 'off'}: ${linux || 'nothing'} / ${mac || 'nothing'}`, () => {
      expect(shortcutHint(binding, false)).toBe(linux);
      expect(shortcutHint(binding, true)).toBe(mac);
    });
  }

  const platforms: [platform: string, apple: boolean][] = [
    ['Linux x86_64', false],
    ['Win32', false],
    ['MacIntel', true],
    ['iPhone', true],
    ['iPad', true],
    ['', false],
  ];
  for (const [platform, apple] of platforms) {
    it(`platform ${platform || '(none)'} is ${apple ? '' : 'not '}Apple`, () =>
      expect(isApplePlatform(platform)).toBe(apple));
  }
});
