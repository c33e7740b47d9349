// The completion source every SQL editor shares: keywords and tables, or the columns of the table
// written before a dot. Columns come from the schema graph and are cached per connection, so one
// connection never offers another's columns.
import { getSchemaGraph } from '../../ipc';
import { columnContext, keywordAndTableLabels } from '../../lib/sql-completion';
import { useUiStore } from '../../stores/ui-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';

export type SuggestionKind = 'keyword' | 'table' | 'column';

export interface Suggestion {
  label: string;
  kind: SuggestionKind;
}

export interface CompletionAnswer {
  suggestions: Suggestion[];
  /** Ask again as the user types: the columns are still loading. */
  incomplete: boolean;
}

const columnCache = new Map<string, string[]>();
const loading = new Set<string>();
const loadedSchemas = new Set<string>();

const tableKey = (connectionId: string, schema: string, table: string) => `${connectionId}\u0000${schema}.${table}`;
const schemaKey = (connectionId: string, schema: string) => `${connectionId}\u0000${schema}`;

function fillCache(connectionId: string, schema: string): void {
  const key = schemaKey(connectionId, schema);
  if (loading.has(key) || loadedSchemas.has(key)) return;
  loading.add(key);
  getSchemaGraph(connectionId, schema).then(
    (graph) => {
      loading.delete(key);
      loadedSchemas.add(key);
      for (const table of graph.tables) {
        columnCache.set(
          tableKey(connectionId, schema, table.name),
          table.columns.map((column) => column.name),
        );
      }
    },
    () => {
      // The cache stays as it was; the next request tries again.
      loading.delete(key);
    },
  );
}

/**
 * Suggestions for the line's text before the word at the cursor. Every suggestion replaces that
 * word, so the word itself is not part of `textBeforeWord`.
 */
export function sqlCompletionSource(textBeforeWord: string): CompletionAnswer {
  const viewer = useViewerTreeStore.getState();
  const context = columnContext(textBeforeWord);
  if (context) {
    const schema = context.schema ?? viewer.currentSchema ?? 'public';
    const connectionId = useUiStore.getState().activeConnectionId;
    const cached = connectionId === null ? undefined : columnCache.get(tableKey(connectionId, schema, context.table));
    if (cached) {
      return { suggestions: cached.map((label) => ({ label, kind: 'column' })), incomplete: false };
    }
    if (connectionId !== null) fillCache(connectionId, schema);
    return { suggestions: [], incomplete: true };
  }
  const { keywords, tables } = keywordAndTableLabels(viewer.tables, viewer.currentSchema);
  return {
    suggestions: [
      ...keywords.map((label): Suggestion => ({ label, kind: 'keyword' })),
      ...tables.map((label): Suggestion => ({ label, kind: 'table' })),
    ],
    incomplete: false,
  };
}

/** For tests: forget every cached column. */
export function resetCompletionCache(): void {
  columnCache.clear();
  loading.clear();
  loadedSchemas.clear();
}
