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
