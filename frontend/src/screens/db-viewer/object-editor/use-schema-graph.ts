// The tables and columns of one schema, for the forms' column choices. Asked again when the schema
// changes; a failure gives no tables.
import { useEffect, useState } from 'react';
import { getSchemaGraph } from '../../../ipc';
import type { SchemaGraphTable } from '../../../ipc';

export function useSchemaTables(connectionId: string, schema: string): SchemaGraphTable[] {
  const [answer, setAnswer] = useState<{ key: string; tables: SchemaGraphTable[] }>({ key: '', tables: [] });
  const key = `${connectionId}\u0000${schema}`;
  useEffect(() => {
    let alive = true;
    if (schema.trim() === '') return;
    getSchemaGraph(connectionId, schema).then(
      (graph) => {
        if (alive) setAnswer({ key, tables: graph.tables });
      },
      () => {
        if (alive) setAnswer({ key, tables: [] });
      },
    );
    return () => {
      alive = false;
    };
  }, [connectionId, schema, key]);
  return answer.key === key ? answer.tables : [];
}

export function tableColumns(tables: readonly SchemaGraphTable[], schema: string, table: string): string[] {
  const found = tables.find((t) => t.schema === schema && t.name === table);
  return found ? found.columns.map((c) => c.name) : [];
}
