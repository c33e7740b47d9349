// The designer's rows of an existing table, read the same way when the tab opens and when staging
// checks that the table is unchanged: nullability, default and key from the table's page columns,
// the full type (with its length, precision or array mark) from the schema graph.
import { getSchemaGraph, getTableData } from '../../../ipc';
import type { ColumnRowState } from '../../../lib/table-designer';

export async function loadDesignerColumns(
  connectionId: string,
  engine: string,
  schema: string,
  table: string,
): Promise<ColumnRowState[]> {
  const page = await getTableData(connectionId, schema, table, 1, 0, [], []);
  let types = new Map<string, string>();
  try {
    const graph = await getSchemaGraph(connectionId, engine === 'sqlite' ? 'main' : schema);
    const found = graph.tables.find((t) => t.name === table);
    types = new Map((found?.columns ?? []).map((c) => [c.name, c.data_type]));
  } catch {
    // Without the graph the page's own type names stand.
  }
  return page.columns.map((c, i) => ({
    rowId: `col-${i}`,
    name: c.name,
    type: types.get(c.name) ?? c.data_type,
    nullable: c.is_nullable,
    default: c.default_value,
    is_pk: c.is_pk,
  }));
}
