// Argument object and result of every command the page can send, keyed by its wire name.
import type { JsonValue } from './types/json';
import type {
  ConnectionInput,
  Folder,
  FolderInput,
  ImportResult,
  RecentConnection,
  SavedConnection,
  Settings,
  Tag,
  TagInput,
} from './types/store';
import type { ConnectionTestResult, DbConfig } from './types/session';
import type {
  ExportFormat,
  MultiQueryResult,
  QueryExportResult,
  QueryHistoryEntry,
  SavedQuery,
  UpdateSavedQueryPatch,
} from './types/query';
import type {
  ConstraintInfo,
  EnumInfo,
  ExtensionInfo,
  FunctionInfo,
  HypertablesResult,
  IndexInfo,
  MaintenanceAction,
  MaintenanceResult,
  SchemaGraph,
  SequenceInfo,
  TableInfo,
  TriggerInfo,
} from './types/catalog';
import type { Change, ColumnInfo, FilterRule, QueryResult, SortRule } from './types/table-data';
import type {
  ExistingForeignKey,
  TableOptions,
  ObjectDependency,
  ObjectParams,
  ObjectSearchHit,
  RebuildReadiness,
  RoleInfo,
  RolePrivilege,
  TableColumn,
  TablespaceInfo,
} from './types/objects';
import type { SchemaDiffResult } from './types/schema-compare';
import type {
  BackupOptions,
  MySqlBackupOptions,
  MySqlRestoreOptions,
  MySqlToolsStatus,
  PgToolsStatus,
  RestoreOptions,
  SqliteBackupOptions,
  SqliteRestoreOptions,
  SyncOptions,
} from './types/backup';
import type { OpenDialogOptions, ReadTextFileOptions, SaveDialogOptions, WindowTheme } from './types/plugins';

interface Cmd<A, R> {
  args: A;
  result: R;
}

type NoArgs = Record<string, never>;
type ConnArg = { connectionId: string };
/** Optional arguments: left undefined they are not sent and the backend applies its default. */
type MaybeSchema = { connectionId: string; schema?: string | null };
type SchemaTable = { connectionId: string; schema: string; table: string };
type JobId = string;

export interface CommandMap {
  // Application shell
  greet: Cmd<{ name: string }, string>;

  // Workspace store
  add_connection_tags: Cmd<{ connectionId: string; tagIds: string[] }, null>;
  add_folder_tags: Cmd<{ folderId: string; tagIds: string[] }, null>;
  clear_recent_connections: Cmd<NoArgs, null>;
  create_connection: Cmd<{ input: ConnectionInput }, SavedConnection>;
  create_folder: Cmd<{ input: FolderInput }, Folder>;
  create_tag: Cmd<{ input: TagInput }, Tag>;
  delete_connection: Cmd<{ id: string }, null>;
  delete_connection_password: Cmd<ConnArg, null>;
  delete_connection_ssh_passphrase: Cmd<ConnArg, null>;
  delete_connection_ssh_password: Cmd<ConnArg, null>;
  delete_folder: Cmd<{ id: string }, null>;
  delete_tag: Cmd<{ id: string }, null>;
  export_connections: Cmd<NoArgs, string>;
  export_settings: Cmd<NoArgs, string>;
  get_connection_password: Cmd<ConnArg, string | null>;
  get_connection_ssh_passphrase: Cmd<ConnArg, string | null>;
  get_connection_ssh_password: Cmd<ConnArg, string | null>;
  get_connections: Cmd<NoArgs, SavedConnection[]>;
  get_folders: Cmd<NoArgs, Folder[]>;
  get_recent_connections: Cmd<{ limit: number }, RecentConnection[]>;
  get_settings: Cmd<NoArgs, Settings>;
  get_tags: Cmd<NoArgs, Tag[]>;
  import_connections: Cmd<{ json: string }, ImportResult>;
  import_settings: Cmd<{ json: string }, null>;
  record_recent_connection: Cmd<ConnArg, null>;
  recreate_demo_db: Cmd<NoArgs, string>;
  regenerate_demo_db: Cmd<NoArgs, string>;
  save_connection_password: Cmd<{ connectionId: string; password: string }, null>;
  save_connection_ssh_passphrase: Cmd<{ connectionId: string; passphrase: string }, null>;
  save_connection_ssh_password: Cmd<{ connectionId: string; password: string }, null>;
  set_connection_favorite: Cmd<{ connectionId: string; favorite: boolean }, null>;
  update_connection: Cmd<{ id: string; input: ConnectionInput }, SavedConnection>;
  update_folder: Cmd<{ id: string; input: FolderInput }, Folder>;
  update_setting: Cmd<{ key: string; value: string }, null>;
  update_tag: Cmd<{ id: string; input: TagInput }, Tag>;

  // Database sessions
  db_connect: Cmd<{ connectionId: string; config: DbConfig }, null>;
  db_disconnect: Cmd<ConnArg, null>;
  refresh_connection: Cmd<ConnArg, null>;
  test_connection: Cmd<{ config: DbConfig }, ConnectionTestResult>;

  // Query execution and export
  cancel_query: Cmd<ConnArg, null>;
  clear_query_history: Cmd<{ connectionId?: string | null }, null>;
  delete_saved_query: Cmd<{ id: string }, null>;
  execute_query: Cmd<{ connectionId: string; query: string; page?: number; pageSize?: number }, QueryResult>;
  execute_query_multi: Cmd<{ connectionId: string; query: string; page?: number; pageSize?: number }, MultiQueryResult>;
  export_query_to_file: Cmd<
    { connectionId: string; sql: string; format: ExportFormat; path: string; jobId?: string },
    QueryExportResult
  >;
  get_query_history: Cmd<{ connectionId?: string | null; limit?: number; offset?: number }, QueryHistoryEntry[]>;
  get_saved_queries: Cmd<{ connectionId?: string | null }, SavedQuery[]>;
  save_query: Cmd<
    { connectionId?: string | null; name: string; queryText: string; folder?: string | null },
    SavedQuery
  >;
  set_history_favorite: Cmd<{ id: string; connectionId: string }, null>;
  update_saved_query: Cmd<{ id: string; patch: UpdateSavedQueryPatch }, null>;

  // Catalog browser
  get_constraints: Cmd<MaybeSchema, ConstraintInfo[]>;
  get_databases: Cmd<ConnArg, string[]>;
  get_enums: Cmd<MaybeSchema, EnumInfo[]>;
  get_extensions: Cmd<ConnArg, ExtensionInfo[]>;
  get_functions: Cmd<MaybeSchema, FunctionInfo[]>;
  get_hypertables: Cmd<MaybeSchema, HypertablesResult>;
  get_indexes: Cmd<MaybeSchema, IndexInfo[]>;
  get_schema_graph: Cmd<{ connectionId: string; schema: string }, SchemaGraph>;
  get_schemas: Cmd<ConnArg, string[]>;
  get_sequences: Cmd<MaybeSchema, SequenceInfo[]>;
  get_table_columns: Cmd<SchemaTable, ColumnInfo[]>;
  get_table_ddl: Cmd<SchemaTable, string>;
  get_tables: Cmd<MaybeSchema, TableInfo[]>;
  get_triggers: Cmd<MaybeSchema, TriggerInfo[]>;
  run_maintenance: Cmd<SchemaTable & { action: MaintenanceAction }, MaintenanceResult>;

  // Table data
  execute_change: Cmd<{ connectionId: string; change: Change }, null>;
  get_fk_preview: Cmd<SchemaTable & { column: string; value: string }, QueryResult>;
  get_table_data: Cmd<
    SchemaTable & { page: number; pageSize: number; filters?: FilterRule[]; sorts?: SortRule[] },
    QueryResult
  >;

  // Object designer
  build_object_ddl: Cmd<{ connectionId: string; kind: string; params: ObjectParams }, string[]>;
  build_rebuild_script: Cmd<SchemaTable & { newColumns: TableColumn[] }, string>;
  create_schema: Cmd<{ connectionId: string; name: string }, null>;
  drop_schema: Cmd<{ connectionId: string; name: string; cascade: boolean }, null>;
  get_available_extensions: Cmd<ConnArg, ExtensionInfo[]>;
  get_object_ddl: Cmd<
    { connectionId: string; schema: string; objectType: string; name: string; table?: string; arguments?: string },
    string
  >;
  get_object_dependencies: Cmd<
    { connectionId: string; schema: string; objectType: string; name: string; table?: string; arguments?: string },
    ObjectDependency[]
  >;
  get_role_privileges: Cmd<{ connectionId: string; role: string }, RolePrivilege[]>;
  get_roles: Cmd<ConnArg, RoleInfo[]>;
  get_table_foreign_keys: Cmd<SchemaTable, ExistingForeignKey[]>;
  get_table_options: Cmd<SchemaTable, TableOptions>;
  get_table_rebuild_readiness: Cmd<SchemaTable, RebuildReadiness>;
  get_tablespaces: Cmd<ConnArg, TablespaceInfo[]>;
  rename_schema: Cmd<{ connectionId: string; oldName: string; newName: string }, null>;
  search_objects: Cmd<{ connectionId: string; schema: string; query: string }, ObjectSearchHit[]>;

  // Schema comparison
  compare_schemas: Cmd<
    { sourceConnectionId: string; sourceSchema: string; targetConnectionId: string; targetSchema: string },
    SchemaDiffResult
  >;

  // Backup, restore and sync
  db_sync: Cmd<{ options: SyncOptions }, JobId>;
  detect_mysql_tools: Cmd<NoArgs, MySqlToolsStatus>;
  detect_pg_tools: Cmd<NoArgs, PgToolsStatus>;
  mysql_dump: Cmd<{ connectionId: string; options: MySqlBackupOptions }, JobId>;
  mysql_restore: Cmd<{ connectionId: string; options: MySqlRestoreOptions }, JobId>;
  mysql_sync: Cmd<{ options: SyncOptions }, JobId>;
  pg_dump: Cmd<{ connectionId: string; options: BackupOptions }, JobId>;
  pg_restore: Cmd<{ connectionId: string; options: RestoreOptions }, JobId>;
  sqlite_dump: Cmd<{ connectionId: string; options: SqliteBackupOptions }, JobId>;
  sqlite_restore: Cmd<{ connectionId: string; options: SqliteRestoreOptions }, JobId>;
  sqlite_sync: Cmd<{ options: SyncOptions }, JobId>;

  // Shell plugins (checked against the access list, never seen by the dispatcher)
  'plugin:event|listen': Cmd<{ event: string }, number>;
  'plugin:event|unlisten': Cmd<{ event: string; eventId: number }, null>;
  'plugin:dialog|open': Cmd<{ options: OpenDialogOptions; chosenPath?: string }, string | string[] | null>;
  'plugin:dialog|save': Cmd<{ options: SaveDialogOptions; chosenPath?: string }, string | null>;
  'plugin:dialog|message': Cmd<{ message: string; title?: string }, JsonValue>;
  'plugin:fs|read_text_file': Cmd<{ path: string; options?: ReadTextFileOptions }, string>;
  'plugin:fs|stat': Cmd<{ path: string }, { size: number; isFile: boolean; isDirectory: boolean }>;
  'plugin:fs|write_text_file': Cmd<{ path: string; contents: string }, null>;
  'plugin:fs|write_file': Cmd<{ path: string }, null>;
  'plugin:window|set_title': Cmd<{ title: string }, null>;
  'plugin:window|set_theme': Cmd<{ theme: WindowTheme }, null>;
  'plugin:window|set_background_color': Cmd<{ color: string }, null>;
  'plugin:opener|open_url': Cmd<{ url: string }, null>;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];
