// The code editor, wired to files that ship with the page: its worker is bundled by Vite and only
// the SQL language is registered, so nothing is fetched from anywhere else.
import * as monaco from 'monaco-editor/editor';
import 'monaco-editor/features/register.all';
import 'monaco-editor/languages/definitions/sql/register';
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';

declare global {
  interface Window {
    MonacoEnvironment?: { getWorker(workerId: string, label: string): Worker };
  }
}

let prepared = false;

export function setupMonaco(): typeof monaco {
  if (!prepared) {
    prepared = true;
    // Every label (SQL has no language worker of its own) uses the editor worker.
    self.MonacoEnvironment = {
      getWorker: () => new EditorWorker(),
    };
  }
  return monaco;
}

/** Options every SQL editor shares; `editContext` off keeps WebKitGTK and Chromium on the same input path. */
export const baseEditorOptions: monaco.editor.IStandaloneEditorConstructionOptions = {
  language: 'sql',
  automaticLayout: true,
  minimap: { enabled: false },
  editContext: false,
};

export { monaco };
