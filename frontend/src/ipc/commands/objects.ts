// Object designer: DDL building, schemas, roles, dependencies, search.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';
import type { ObjectIdentity, ObjectParams, TableColumn } from '../types/objects';

export function buildObjectDdl(
  connectionId: string,
  kind: string,
  params: ObjectParams,
): Promise<CommandResult<'build_object_ddl'>> {
  return invoke('build_object_ddl', { connectionId, kind, params });
}

export function buildRebuildScript(
  connectionId: string,
  schema: string,
  table: string,
  newColumns: TableColumn[],
): Promise<CommandResult<'build_rebuild_script'>> {
  return invoke('build_rebuild_script', { connectionId, schema, table, newColumns });
}

export function createSchema(connectionId: string, name: string): Promise<CommandResult<'create_schema'>> {
  return invoke('create_schema', { connectionId, name });
}

export function dropSchema(
  connectionId: string,
  name: string,
  cascade: boolean,
): Promise<CommandResult<'drop_schema'>> {
  return invoke('drop_schema', { connectionId, name, cascade });
}

export function getAvailableExtensions(connectionId: string): Promise<CommandResult<'get_available_extensions'>> {
  return invoke('get_available_extensions', { connectionId });
}

export function getObjectDdl(
  connectionId: string,
  schema: string,
  objectType: string,
  name: string,
  identity?: ObjectIdentity,
): Promise<CommandResult<'get_object_ddl'>> {
  return invoke('get_object_ddl', { connectionId, schema, objectType, name, ...identity });
}

export function getObjectDependencies(
  connectionId: string,
  schema: string,
  objectType: string,
  name: string,
  identity?: ObjectIdentity,
): Promise<CommandResult<'get_object_dependencies'>> {
  return invoke('get_object_dependencies', { connectionId, schema, objectType, name, ...identity });
}

export function getRolePrivileges(connectionId: string, role: string): Promise<CommandResult<'get_role_privileges'>> {
  return invoke('get_role_privileges', { connectionId, role });
}

export function getRoles(connectionId: string): Promise<CommandResult<'get_roles'>> {
  return invoke('get_roles', { connectionId });
}

export function getTableForeignKeys(
  connectionId: string,
  schema: string,
  table: string,
): Promise<CommandResult<'get_table_foreign_keys'>> {
  return invoke('get_table_foreign_keys', { connectionId, schema, table });
}

export function getTableOptions(
  connectionId: string,
  schema: string,
  table: string,
): Promise<CommandResult<'get_table_options'>> {
  return invoke('get_table_options', { connectionId, schema, table });
}

export function getTableRebuildReadiness(
  connectionId: string,
  schema: string,
  table: string,
): Promise<CommandResult<'get_table_rebuild_readiness'>> {
  return invoke('get_table_rebuild_readiness', { connectionId, schema, table });
}

export function getTablespaces(connectionId: string): Promise<CommandResult<'get_tablespaces'>> {
  return invoke('get_tablespaces', { connectionId });
}

export function renameSchema(
  connectionId: string,
  oldName: string,
  newName: string,
): Promise<CommandResult<'rename_schema'>> {
  return invoke('rename_schema', { connectionId, oldName, newName });
}

export function searchObjects(
  connectionId: string,
  schema: string,
  query: string,
): Promise<CommandResult<'search_objects'>> {
  return invoke('search_objects', { connectionId, schema, query });
}
