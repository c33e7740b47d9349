// Theme, font size and accent colour: a class, an attribute and a style property on the root
// element (the style sheet follows them), plus the window's own theme and background.
import { setWindowBackgroundColor, setWindowTheme } from '../ipc';
import type { WindowTheme } from '../ipc';
import { accentHover, accentMuted, isHexColor } from '../lib/colors';

export const DEFAULT_THEME = 'system';
export const DEFAULT_FONT_SIZE = 'medium';
export const DEFAULT_ACCENT = '#2563EB';

export const DARK_BACKGROUND = '#0A0A0B';
export const LIGHT_BACKGROUND = '#FAFAFA';

const LIGHT_QUERY = '(prefers-color-scheme: light)';

let release: (() => void) | null = null;

// Window calls are best effort: the page's own colours apply regardless.
function quietly(call: () => Promise<unknown>): Promise<void> {
  try {
    return call().then(
      () => undefined,
      () => undefined,
    );
  } catch {
    return Promise.resolve();
  }
}

function windowTheme(theme: WindowTheme, background: string | null): Promise<void> {
  return quietly(() => setWindowTheme(theme)).then(() =>
    background === null ? undefined : quietly(() => setWindowBackgroundColor(background)),
  );
}

function applyTheme(root: HTMLElement, theme: string): (() => void) | null {
  if (theme === 'dark') {
    root.classList.remove('light');
    void windowTheme('dark', DARK_BACKGROUND);
    return null;
  }
  if (theme === 'light') {
    root.classList.add('light');
    void windowTheme('light', LIGHT_BACKGROUND);
    return null;
  }
  // Follow the system. The window theme is released first: while the window forces a theme, the
  // web view reports that theme to the media query instead of the system's.
  if (typeof window.matchMedia !== 'function') {
    root.classList.remove('light');
    void windowTheme(null, null);
    return null;
  }
  const query = window.matchMedia(LIGHT_QUERY);
  let live = true;
  const update = () => {
    if (!live) return;
    const light = query.matches;
    root.classList.toggle('light', light);
    void windowTheme(null, light ? LIGHT_BACKGROUND : DARK_BACKGROUND);
  };
  update();
  void quietly(() => setWindowTheme(null)).then(update);
  query.addEventListener('change', update);
  return () => {
    live = false;
    query.removeEventListener('change', update);
  };
}

function applyFontSize(root: HTMLElement, fontSize: string): void {
  if (fontSize === 'medium') root.removeAttribute('data-font-size');
  else root.setAttribute('data-font-size', fontSize);
}

function supportsColorMix(): boolean {
  return (
    typeof CSS !== 'undefined' &&
    typeof CSS.supports === 'function' &&
    CSS.supports('color', 'color-mix(in srgb, red 50%, blue)')
  );
}

function applyAccent(root: HTMLElement, accent: string): void {
  const props = ['--color-accent', '--color-accent-hover', '--color-accent-muted'];
  if (!isHexColor(accent)) {
    for (const prop of props) root.style.removeProperty(prop);
    return;
  }
  root.style.setProperty('--color-accent', accent);
  // The style sheet derives both with color-mix; older engines get them computed here.
  if (!supportsColorMix()) {
    root.style.setProperty('--color-accent-hover', accentHover(accent.toLowerCase()));
    root.style.setProperty('--color-accent-muted', accentMuted(accent.toLowerCase()));
  }
}

/** Applies all three, in this order; undoes the previous application's system-theme subscription. */
export function applyAppearance(theme: string, fontSize: string, accent: string): void {
  releaseAppearance();
  const root = document.documentElement;
  release = applyTheme(root, theme);
  applyFontSize(root, fontSize);
  applyAccent(root, accent);
}

/** Stops following the system theme (when the root view goes away). */
export function releaseAppearance(): void {
  release?.();
  release = null;
}
