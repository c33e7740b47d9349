// The editor behind SqlEditorField: highlighting on a transparent background, line numbers, word
// wrap, no minimap, and the user's editor font and tab size.
import { useEffect, useRef } from 'react';
import { defineEditorTheme, editorThemeName, followPageTheme, useEditorSettings } from './editor-theme';
import { baseEditorOptions, monaco, setupMonaco } from './monaco-setup';

setupMonaco();

export interface SqlFieldEditorProps {
  value: string;
  onChange?: (text: string) => void;
  height: number;
  readOnly: boolean;
  label?: string;
}

export default function SqlFieldEditor({ value, onChange, height, readOnly, label }: SqlFieldEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const onChangeRef = useRef(onChange);
  const settings = useEditorSettings();
  const initial = useRef({ value, readOnly, settings, label });
  // The last text the caller gave: text set from there is not the user's edit.
  const latest = useRef(value);

  useEffect(() => {
    onChangeRef.current = onChange;
  }, [onChange]);

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    defineEditorTheme();
    const start = initial.current;
    const editor = monaco.editor.create(host, {
      ...baseEditorOptions,
      value: start.value,
      theme: editorThemeName(),
      readOnly: start.readOnly,
      lineNumbers: 'on',
      wordWrap: 'on',
      minimap: { enabled: false },
      scrollBeyondLastLine: false,
      fontFamily: start.settings.fontFamily,
      fontSize: start.settings.fontSize,
      tabSize: start.settings.tabSize,
      ...(start.label ? { ariaLabel: start.label } : {}),
    });
    editorRef.current = editor;
    const stopFollowing = followPageTheme();
    const changes = editor.onDidChangeModelContent(() => {
      if (editor.getValue() !== latest.current) onChangeRef.current?.(editor.getValue());
    });
    return () => {
      stopFollowing();
      changes.dispose();
      editor.dispose();
      editorRef.current = null;
    };
  }, []);

  useEffect(() => {
    latest.current = value;
    const editor = editorRef.current;
    if (editor && editor.getValue() !== value) editor.setValue(value);
  }, [value]);

  useEffect(() => {
    editorRef.current?.updateOptions({
      readOnly,
      fontFamily: settings.fontFamily,
      fontSize: settings.fontSize,
      tabSize: settings.tabSize,
    });
  }, [readOnly, settings]);

  return <div ref={hostRef} className="kv-sql-field" style={{ height }} data-testid="sql-field" />;
}
