// Catalog browser: databases, schemas, tables and the other catalogue lists, schema graph, maintenance.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';
import type { MaintenanceAction } from '../types/catalog';

export function getConstraints(
  connectionId: string,
  schema?: string | null,
): Promise<CommandResult<'get_constraints'>> {
  return invoke('get_constraints', { connectionId, schema });
}

export function getDatabases(connectionId: string): Promise<CommandResult<'get_databases'>> {
  return invoke('get_databases', { connectionId });
}

export function getEnums(connectionId: string, schema?: string | null): Promise<CommandResult<'get_enums'>> {
  return invoke('get_enums', { connectionId, schema });
}

export function getExtensions(connectionId: string): Promise<CommandResult<'get_extensions'>> {
  return invoke('get_extensions', { connectionId });
}

export function getFunctions(connectionId: string, schema?: string | null): Promise<CommandResult<'get_functions'>> {
  return invoke('get_functions', { connectionId, schema });
}

export function getHypertables(
  connectionId: string,
  schema?: string | null,
): Promise<CommandResult<'get_hypertables'>> {
  return invoke('get_hypertables', { connectionId, schema });
}

export function getIndexes(connectionId: string, schema?: string | null): Promise<CommandResult<'get_indexes'>> {
  return invoke('get_indexes', { connectionId, schema });
}

export function getSchemaGraph(connectionId: string, schema: string): Promise<CommandResult<'get_schema_graph'>> {
  return invoke('get_schema_graph', { connectionId, schema });
}

export function getSchemas(connectionId: string): Promise<CommandResult<'get_schemas'>> {
  return invoke('get_schemas', { connectionId });
}

export function getSequences(connectionId: string, schema?: string | null): Promise<CommandResult<'get_sequences'>> {
  return invoke('get_sequences', { connectionId, schema });
}

export function getTableColumns(
  connectionId: string,
  schema: string,
  table: string,
): Promise<CommandResult<'get_table_columns'>> {
  return invoke('get_table_columns', { connectionId, schema, table });
}

export function getTableDdl(
  connectionId: string,
  schema: string,
  table: string,
): Promise<CommandResult<'get_table_ddl'>> {
  return invoke('get_table_ddl', { connectionId, schema, table });
}

export function getTables(connectionId: string, schema?: string | null): Promise<CommandResult<'get_tables'>> {
  return invoke('get_tables', { connectionId, schema });
}

export function getTriggers(connectionId: string, schema?: string | null): Promise<CommandResult<'get_triggers'>> {
  return invoke('get_triggers', { connectionId, schema });
}

export function runMaintenance(
  connectionId: string,
  schema: string,
  table: string,
  action: MaintenanceAction,
): Promise<CommandResult<'run_maintenance'>> {
  return invoke('run_maintenance', { connectionId, schema, table, action });
}
