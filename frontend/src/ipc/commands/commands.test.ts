import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as store from './store';
import * as session from './session';
import * as query from './query';
import * as catalog from './catalog';
import * as tableData from './table-data';
import * as objects from './objects';
import * as schemaCompare from './schema-compare';
import * as backup from './backup';
import { createFakeTransport, type FakeTransport } from '../../test/fake-transport';
import { setTransport } from '../transport';
import type { DbConfig } from '../types/session';
import type { ConnectionInput } from '../types/store';

let fake: FakeTransport;

beforeEach(() => {
  // Every command answers null; only what was sent matters here.
  fake = createFakeTransport({}, { fallback: null });
  setTransport(fake);
});

afterEach(() => {
  setTransport(undefined);
});

const input: ConnectionInput = { name: 'n', db_type: 'sqlite', host: '/tmp/a.db', tag_ids: [] };
const config = { db_type: 'sqlite', host: '/tmp/a.db' } as DbConfig;

const cases: { name: string; run: () => Promise<unknown>; cmd: string; args: Record<string, unknown> }[] = [
  { name: 'no arguments', run: () => store.getConnections(), cmd: 'get_connections', args: {} },
  {
    name: 'two ids',
    run: () => store.addConnectionTags('c1', ['t1', 't2']),
    cmd: 'add_connection_tags',
    args: { connectionId: 'c1', tagIds: ['t1', 't2'] },
  },
  {
    name: 'record argument after the id',
    run: () => store.updateConnection('c1', input),
    cmd: 'update_connection',
    args: { id: 'c1', input },
  },
  {
    name: 'limit is passed, not defaulted',
    run: () => store.getRecentConnections(8),
    cmd: 'get_recent_connections',
    args: { limit: 8 },
  },
  {
    name: 'favourite flag',
    run: () => store.setConnectionFavorite('c1', false),
    cmd: 'set_connection_favorite',
    args: { connectionId: 'c1', favorite: false },
  },
  {
    name: 'setting key and value',
    run: () => store.updateSetting('theme', 'dark'),
    cmd: 'update_setting',
    args: { key: 'theme', value: 'dark' },
  },
  {
    name: 'ssh passphrase',
    run: () => store.saveConnectionSshPassphrase('c1', 'p'),
    cmd: 'save_connection_ssh_passphrase',
    args: { connectionId: 'c1', passphrase: 'p' },
  },
  {
    name: 'connect',
    run: () => session.dbConnect('c1', config),
    cmd: 'db_connect',
    args: { connectionId: 'c1', config },
  },
  { name: 'test', run: () => session.testConnection(config), cmd: 'test_connection', args: { config } },
  {
    name: 'script run without paging',
    run: () => query.executeQueryMulti('c1', 'select 1'),
    cmd: 'execute_query_multi',
    args: { connectionId: 'c1', query: 'select 1' },
  },
  {
    name: 'script run with paging',
    run: () => query.executeQueryMulti('c1', 'select 1', 2, 100),
    cmd: 'execute_query_multi',
    args: { connectionId: 'c1', query: 'select 1', page: 2, pageSize: 100 },
  },
  {
    name: 'history of all connections',
    run: () => query.getQueryHistory(null, 50, 0),
    cmd: 'get_query_history',
    args: { connectionId: null, limit: 50, offset: 0 },
  },
  {
    name: 'clear all history',
    run: () => query.clearQueryHistory(null),
    cmd: 'clear_query_history',
    args: { connectionId: null },
  },
  {
    name: 'save query takes one record',
    run: () => query.saveQuery({ connectionId: 'c1', name: 'q', queryText: 'select 1', folder: '' }),
    cmd: 'save_query',
    args: { connectionId: 'c1', name: 'q', queryText: 'select 1', folder: '' },
  },
  {
    name: 'saved-query patch',
    run: () => query.updateSavedQuery('q1', { queryText: 'select 2' }),
    cmd: 'update_saved_query',
    args: { id: 'q1', patch: { queryText: 'select 2' } },
  },
  {
    name: 'export',
    run: () => query.exportQueryToFile('c1', 'select 1', 'csv', '/tmp/o.csv'),
    cmd: 'export_query_to_file',
    args: { connectionId: 'c1', sql: 'select 1', format: 'csv', path: '/tmp/o.csv' },
  },
  {
    name: 'export followed by its own job id',
    run: () => query.exportQueryToFile('c1', 'select 1', 'json', '/tmp/o.json', 'export-7'),
    cmd: 'export_query_to_file',
    args: { connectionId: 'c1', sql: 'select 1', format: 'json', path: '/tmp/o.json', jobId: 'export-7' },
  },
  {
    name: 'tables without a schema',
    run: () => catalog.getTables('c1', undefined),
    cmd: 'get_tables',
    args: { connectionId: 'c1' },
  },
  {
    name: 'tables of a schema',
    run: () => catalog.getTables('c1', 'public'),
    cmd: 'get_tables',
    args: { connectionId: 'c1', schema: 'public' },
  },
  {
    name: 'maintenance',
    run: () => catalog.runMaintenance('c1', 'public', 't', 'VACUUM'),
    cmd: 'run_maintenance',
    args: { connectionId: 'c1', schema: 'public', table: 't', action: 'VACUUM' },
  },
  {
    name: 'table page with all seven keys',
    run: () =>
      tableData.getTableData('c1', 'public', 't', 1, 50, [{ id: 'f', column: 'a', operator: '=', value: '1' }], []),
    cmd: 'get_table_data',
    args: {
      connectionId: 'c1',
      schema: 'public',
      table: 't',
      page: 1,
      pageSize: 50,
      filters: [{ id: 'f', column: 'a', operator: '=', value: '1' }],
      sorts: [],
    },
  },
  {
    name: 'table page without filters and sorts',
    run: () => tableData.getTableData('c1', 'public', 't', 1, 50),
    cmd: 'get_table_data',
    args: { connectionId: 'c1', schema: 'public', table: 't', page: 1, pageSize: 50 },
  },
  {
    name: 'fk preview',
    run: () => tableData.getFkPreview('c1', 'public', 'users', 'id', '7'),
    cmd: 'get_fk_preview',
    args: { connectionId: 'c1', schema: 'public', table: 'users', column: 'id', value: '7' },
  },
  {
    name: 'rename schema',
    run: () => objects.renameSchema('c1', 'old', 'new'),
    cmd: 'rename_schema',
    args: { connectionId: 'c1', oldName: 'old', newName: 'new' },
  },
  {
    name: 'object ddl',
    run: () => objects.getObjectDdl('c1', 'public', 'view', 'v'),
    cmd: 'get_object_ddl',
    args: { connectionId: 'c1', schema: 'public', objectType: 'view', name: 'v' },
  },
  {
    name: 'compare in table order',
    run: () => schemaCompare.compareSchemas('src', 'public', 'dst', 'app'),
    cmd: 'compare_schemas',
    args: { sourceConnectionId: 'src', sourceSchema: 'public', targetConnectionId: 'dst', targetSchema: 'app' },
  },
  {
    name: 'dump options',
    run: () => backup.pgDump('c1', { format: 'custom', outputPath: '/tmp/d' }),
    cmd: 'pg_dump',
    args: { connectionId: 'c1', options: { format: 'custom', outputPath: '/tmp/d' } },
  },
  {
    name: 'sync options only',
    run: () => backup.sqliteSync({ dbType: 'sqlite' }),
    cmd: 'sqlite_sync',
    args: { options: { dbType: 'sqlite' } },
  },
];

describe('wrapper arguments', () => {
  for (const c of cases) {
    it(c.name, async () => {
      await c.run();
      expect(fake.calls).toEqual([{ cmd: c.cmd, args: c.args }]);
    });
  }
});

// The four commands the page never sends have no wrapper; every other command has exactly one. The edit
// dialog deletes SSH secrets it no longer uses, so those two deletes have wrappers.
const expectedCommands = [
  'add_connection_tags',
  'add_folder_tags',
  'create_connection',
  'create_folder',
  'create_tag',
  'delete_connection',
  'delete_connection_password',
  'delete_connection_ssh_passphrase',
  'delete_connection_ssh_password',
  'delete_folder',
  'delete_tag',
  'export_connections',
  'export_settings',
  'get_connection_password',
  'get_connection_ssh_passphrase',
  'get_connection_ssh_password',
  'get_connections',
  'get_folders',
  'get_recent_connections',
  'get_settings',
  'get_tags',
  'import_connections',
  'import_settings',
  'record_recent_connection',
  'recreate_demo_db',
  'regenerate_demo_db',
  'save_connection_password',
  'save_connection_ssh_passphrase',
  'save_connection_ssh_password',
  'set_connection_favorite',
  'update_connection',
  'update_folder',
  'update_setting',
  'update_tag',
  'db_connect',
  'db_disconnect',
  'test_connection',
  'cancel_query',
  'clear_query_history',
  'delete_saved_query',
  'execute_query_multi',
  'export_query_to_file',
  'get_query_history',
  'get_saved_queries',
  'save_query',
  'set_history_favorite',
  'update_saved_query',
  'get_constraints',
  'get_databases',
  'get_enums',
  'get_extensions',
  'get_functions',
  'get_hypertables',
  'get_indexes',
  'get_schema_graph',
  'get_schemas',
  'get_sequences',
  'get_table_columns',
  'get_table_ddl',
  'get_tables',
  'get_triggers',
  'run_maintenance',
  'execute_change',
  'get_fk_preview',
  'get_table_data',
  'build_object_ddl',
  'build_rebuild_script',
  'create_schema',
  'drop_schema',
  'get_available_extensions',
  'get_object_ddl',
  'get_object_dependencies',
  'get_role_privileges',
  'get_roles',
  'get_table_foreign_keys',
  'get_table_options',
  'get_table_rebuild_readiness',
  'get_tablespaces',
  'rename_schema',
  'search_objects',
  'compare_schemas',
  'db_sync',
  'detect_mysql_tools',
  'detect_pg_tools',
  'mysql_dump',
  'mysql_restore',
  'mysql_sync',
  'pg_dump',
  'pg_restore',
  'sqlite_dump',
  'sqlite_restore',
  'sqlite_sync',
];

it('has one wrapper per command, named after it', async () => {
  const modules = [store, session, query, catalog, tableData, objects, schemaCompare, backup];
  const sent = new Map<string, string>();
  for (const mod of modules) {
    for (const [fnName, fn] of Object.entries(mod as Record<string, unknown>)) {
      if (typeof fn !== 'function') continue;
      const before = fake.calls.length;
      // saveQuery reads a record; every other wrapper takes texts.
      await (fn as (...a: unknown[]) => Promise<unknown>)(
        fnName === 'saveQuery' ? { name: 'q', queryText: 'x' } : 'a',
        'b',
        'c',
        'd',
        'e',
        'f',
        'g',
      );
      const call = fake.calls[before];
      expect(fake.calls.length - before, fnName).toBe(1);
      const camel = call?.cmd.replace(/_([a-z])/g, (_m, ch: string) => ch.toUpperCase());
      expect(camel, fnName).toBe(fnName);
      sent.set(call?.cmd ?? '', fnName);
    }
  }
  expect(expectedCommands).toHaveLength(92);
  expect([...sent.keys()].sort()).toEqual([...expectedCommands].sort());
});
