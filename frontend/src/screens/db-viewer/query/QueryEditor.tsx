// The SQL editor of a query tab.
import { useEffect, useRef } from 'react';
import {
  defineEditorTheme,
  editorThemeName,
  followPageTheme,
  useEditorSettings,
  type EditorSettings,
} from '../../../components/editor/editor-theme';
import { baseEditorOptions, monaco, setupMonaco } from '../../../components/editor/monaco-setup';

// Monaco and its completion source come with this chunk; its worker starts with the first editor.
setupMonaco();

export interface QueryEditorProps {
  value: string;
  onChange: (text: string) => void;
  onRun: () => void;
  readOnly?: boolean;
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
