// Key bindings of the customizable shortcuts: reading a binding text and matching a key press.

export const DEFAULT_SHORTCUTS = {
  command_palette: 'Meta+k',
  close_tab: 'Meta+w',
} as const;

export type ShortcutId = keyof typeof DEFAULT_SHORTCUTS;

export interface Binding {
  /** Meta (or Cmd) named: Meta or Ctrl held matches, so one binding serves both keyboards. */
  meta: boolean;
  ctrl: boolean;
  key: string;
}

const MODIFIER_PARTS = new Set(['meta', 'cmd', 'ctrl', 'shift', 'alt']);

/** Reads "Meta+k"-style text; null when there is no key part (the shortcut is then off). */
export function parseBinding(text: string): Binding | null {
  const parts = text.toLowerCase().split('+');
  const meta = parts.includes('meta') || parts.includes('cmd');
  const ctrl = parts.includes('ctrl');
  const key = parts.filter((part) => !MODIFIER_PARTS.has(part)).join('+');
  if (key === '') return null;
  return { meta, ctrl, key };
}

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
}

/** Shift and Alt are not looked at. */
export function matchesBinding(binding: Binding, press: KeyPress): boolean {
  if (binding.meta) {
    if (!press.metaKey && !press.ctrlKey) return false;
  } else if (press.metaKey || press.ctrlKey !== binding.ctrl) {
    return false;
  }
  return press.key.toLowerCase() === binding.key;
}

/** The user's entry wins whenever it exists, an empty text included (which turns the shortcut off). */
export function bindingText(id: ShortcutId, shortcuts: Record<string, string> | null | undefined): string {
  const own = shortcuts?.[id];
  return own !== undefined && own !== null ? own : DEFAULT_SHORTCUTS[id];
}

/** Whether `platform` (navigator.platform) names an Apple system, whose hints use ⌘ and friends. */
export function isApplePlatform(platform: string): boolean {
  return /mac|iphone|ipad/i.test(platform);
}

/** isApplePlatform for the page's own system. */
export function runsOnApple(): boolean {
  return typeof navigator !== 'undefined' && isApplePlatform(navigator.platform);
}

const APPLE_SYMBOLS: Readonly<Record<string, string>> = { meta: '⌘', cmd: '⌘', ctrl: '⌃', shift: '⇧', alt: '⌥' };
// Elsewhere Meta is answered by Ctrl (see matchesBinding), so the hint names Ctrl.
const WORDS: Readonly<Record<string, string>> = { meta: 'Ctrl', cmd: 'Ctrl', ctrl: 'Ctrl', shift: 'Shift', alt: 'Alt' };

/**
 * How a binding is shown: "⌘⇧K" on Apple systems, "Ctrl+Shift+K" elsewhere; an empty binding (the
 * shortcut is off) shows nothing.
 */
export function shortcutHint(binding: string, apple: boolean): string {
  if (binding === '') return '';
  const parts: string[] = [];
  for (const word of binding.split('+')) {
    const modifier = (apple ? APPLE_SYMBOLS : WORDS)[word.toLowerCase()];
    const shown = modifier ?? (word.length === 1 ? word.toUpperCase() : word);
    if (!parts.includes(shown) || modifier === undefined) parts.push(shown);
  }
  return parts.join(apple ? '' : '+');
}
