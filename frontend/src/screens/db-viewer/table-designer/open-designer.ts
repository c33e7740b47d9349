// The designer's two doors: a new table in the current schema, and an existing table with its
// columns as they stand.
import { errorText } from '../../../ipc';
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
    const params: JsonObject = { schema, name: table, action: { op: 'edit', columns: rows, old_columns: rows } };
    useQueryTabsStore
      .getState()
      .openFormTab('table', schema, table, 'Edit Table', `Edit ${schema}.${table}`, 'edit', params);
  } catch (reason) {
    notify(errorText(reason), 'error');
  }
}
