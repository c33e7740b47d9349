// The SQL editor of a query tab.
import { useEffect, useRef } from 'react';
import { baseEditorOptions, monaco, setupMonaco } from '../../../components/editor/monaco-setup';
import { useSettingsStore } from '../../../stores/settings-store';

// Monaco and its completion source come with this chunk; its worker starts with the first editor.
setupMonaco();

export interface QueryEditorProps {
  value: string;
  onChange: (text: string) => void;
  onRun: () => void;
  readOnly?: boolean;
}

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

function editorOptions(settings: EditorSettings): monaco.editor.IEditorOptions & monaco.editor.IGlobalEditorOptions {
  return {
    fontFamily: settings.fontFamily,
    fontSize: settings.fontSize,
    wordWrap: settings.wordWrap,
    minimap: { enabled: settings.minimap },
    tabSize: settings.tabSize,
  };
}

export default function QueryEditor({ value, onChange, onRun, readOnly = false }: QueryEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const settings = useEditorSettings();
  const callbacks = useRef({ onChange, onRun });
  const initial = useRef({ value, settings, readOnly });

  useEffect(() => {
    callbacks.current = { onChange, onRun };
  }, [onChange, onRun]);

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    defineEditorTheme();
    const start = initial.current;
    const editor = monaco.editor.create(host, {
      ...baseEditorOptions,
      ...editorOptions(start.settings),
      value: start.value,
      theme: editorThemeName(),
      lineNumbers: 'on',
      scrollBeyondLastLine: false,
      placeholder: 'Enter your SQL query…',
      readOnly: start.readOnly,
    });
    editorRef.current = editor;
    const stopFollowing = followPageTheme();
    const changes = editor.onDidChangeModelContent(() => callbacks.current.onChange(editor.getValue()));
    editor.addAction({
      id: 'run-query',
      label: 'Run Query',
      keybindings: [monaco.KeyMod.CtrlCmd | monaco.KeyCode.Enter],
      run: () => callbacks.current.onRun(),
    });
    editor.focus();
    monaco.editor.remeasureFonts();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let alive = true;
    document.fonts
      ?.load('13px "Space Mono"')
      .then(() => {
        if (!alive) return;
        requestAnimationFrame(() => monaco.editor.remeasureFonts());
        timer = setTimeout(() => monaco.editor.remeasureFonts(), 200);
      })
      .catch(() => {});
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
      stopFollowing();
      changes.dispose();
      editor.dispose();
      editorRef.current = null;
    };
  }, []);

  // Text set from outside (format, history, a saved query) replaces the editor's as one edit,
  // so Ctrl+Z brings the user's own text back.
  useEffect(() => {
    const editor = editorRef.current;
    if (!editor || editor.getValue() === value) return;
    const model = editor.getModel();
    if (!model || editor.getOption(monaco.editor.EditorOption.readOnly)) {
      editor.setValue(value);
      return;
    }
    editor.pushUndoStop();
    editor.executeEdits('replace-text', [{ range: model.getFullModelRange(), text: value, forceMoveMarkers: true }]);
    editor.pushUndoStop();
  }, [value]);

  useEffect(() => {
    editorRef.current?.updateOptions({ ...editorOptions(settings), readOnly });
    monaco.editor.remeasureFonts();
  }, [settings, readOnly]);

  return <div ref={hostRef} className="kv-query-editor" data-testid="query-editor" />;
}
