// The designer's two doors: a new table in the current schema, and an existing table with its
// columns as they stand.
import { errorText, getTableOptions } from '../../../ipc';
import type { JsonObject } from '../../../ipc';
import { notify } from '../../../stores/notification-store';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { loadDesignerColumns } from './load-columns';

export function openCreateTable(engine: string): void {
  const schema = engine === 'sqlite' ? 'main' : (useViewerTreeStore.getState().currentSchema ?? 'public');
  const params: JsonObject = { schema, name: '', action: { op: 'create', columns: [] } };
  useQueryTabsStore.getState().openFormTab('table', schema, '', 'Create Table', 'Create Table', 'create', params);
}

export async function openEditTable(connectionId: string, engine: string, schema: string, table: string) {
  try {
    const rows = (await loadDesignerColumns(connectionId, engine, schema, table)) as unknown as JsonObject[];
    const action: JsonObject = { op: 'edit', columns: rows, old_columns: rows };
    const params: JsonObject = { schema, name: table, action };
    // The storage choices start where the table stands, so only a changed one is staged.
    if (engine === 'postgresql') {
      try {
        const options = await getTableOptions(connectionId, schema, table);
        action.tablespace = options.tablespace;
        action.rls = options.rls;
        params.options_start = { ...options };
      } catch {
        // Unknown: the choices start empty and only what the user picks is staged.
      }
    }
    useQueryTabsStore
      .getState()
      .openFormTab('table', schema, table, 'Edit Table', `Edit ${schema}.${table}`, 'edit', params);
  } catch (reason) {
    notify(errorText(reason), 'error');
  }
}
