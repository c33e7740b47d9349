// The SQL editors' look: the page-following theme and the editor settings of the user.
import { useSettingsStore } from '../../stores/settings-store';
import { monaco } from './monaco-setup';

let themeDefined = false;

export function defineEditorTheme(): void {
  if (themeDefined) return;
  themeDefined = true;
  monaco.editor.defineTheme('korvanta-sql', {
    base: 'vs-dark',
    inherit: true,
    rules: [],
    colors: {
      'editor.background': '#00000000',
      'editorGutter.background': '#00000000',
      'editor.lineHighlightBackground': '#ffffff08',
      'editorLineNumber.foreground': '#5b5b5e',
      'editorLineNumber.activeForeground': '#a1a1a6',
    },
  });
  // The dark theme's pale text is unreadable on the light page, so the light page gets its twin.
  monaco.editor.defineTheme('korvanta-sql-light', {
    base: 'vs',
    inherit: true,
    rules: [],
    colors: {
      'editor.background': '#00000000',
      'editorGutter.background': '#00000000',
      'editor.lineHighlightBackground': '#00000008',
      'editorLineNumber.foreground': '#a1a1a6',
      'editorLineNumber.activeForeground': '#5b5b5e',
    },
  });
}

/** The editor theme that matches the page's appearance. */
export function editorThemeName(): string {
  return document.documentElement.classList.contains('light') ? 'korvanta-sql-light' : 'korvanta-sql';
}

/** Keeps every editor's theme in step with the page's light or dark appearance. */
export function followPageTheme(): () => void {
  if (typeof MutationObserver === 'undefined') return () => {};
  const observer = new MutationObserver(() => monaco.editor.setTheme(editorThemeName()));
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  return () => observer.disconnect();
}

export interface EditorSettings {
  fontFamily: string;
  fontSize: number;
  wordWrap: 'on' | 'off';
  minimap: boolean;
  tabSize: number;
}

export function useEditorSettings(): EditorSettings {
  const fontFamily = useSettingsStore((s) => s.settings?.editor_font_family ?? 'Space Mono');
  const fontSize = useSettingsStore((s) => s.settings?.editor_font_size ?? 13);
  const wordWrap = useSettingsStore((s) => (s.settings?.editor_word_wrap === 'on' ? 'on' : 'off'));
  const minimap = useSettingsStore((s) => s.settings?.editor_minimap ?? false);
  const tabSize = useSettingsStore((s) => s.settings?.editor_tab_size ?? 4);
  return { fontFamily, fontSize, wordWrap, minimap, tabSize };
}
