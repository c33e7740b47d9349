// The code editor, wired to files that ship with the page: its worker is bundled by Vite and only
// the SQL language is registered, so nothing is fetched from anywhere else.
import * as monaco from 'monaco-editor/editor';
import 'monaco-editor/features/register.all';
import 'monaco-editor/languages/definitions/sql/register';
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';
import { sqlCompletionSource, type SuggestionKind } from './sql-completion-source';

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
    registerSqlCompletion();
  }
  return monaco;
}

const ICONS: Record<SuggestionKind, monaco.languages.CompletionItemKind> = {
  keyword: monaco.languages.CompletionItemKind.Keyword,
  table: monaco.languages.CompletionItemKind.Struct,
  column: monaco.languages.CompletionItemKind.Field,
};

// No trigger characters: the editor asks while a word is typed or when the user asks.
function registerSqlCompletion(): void {
  monaco.languages.registerCompletionItemProvider('sql', {
    provideCompletionItems(model, position) {
      const word = model.getWordUntilPosition(position);
      const whole = model.getWordAtPosition(position) ?? word;
      const range = {
        startLineNumber: position.lineNumber,
        endLineNumber: position.lineNumber,
        startColumn: whole.startColumn,
        endColumn: whole.endColumn,
      };
      const line = model.getLineContent(position.lineNumber);
      const answer = sqlCompletionSource(line.slice(0, word.startColumn - 1));
      return {
        incomplete: answer.incomplete,
        suggestions: answer.suggestions.map((s) => ({
          label: s.label,
          insertText: s.label,
          kind: ICONS[s.kind],
          range,
        })),
      };
    },
  });
}

/** Options every SQL editor shares; `editContext` off keeps WebKitGTK and Chromium on the same input path. */
export const baseEditorOptions: monaco.editor.IStandaloneEditorConstructionOptions = {
  language: 'sql',
  automaticLayout: true,
  minimap: { enabled: false },
  editContext: false,
};

export { monaco };
