// Records for tests, complete so they look like what the backend answers.
import type { ColumnInfo, Folder, QueryResult, SavedConnection, Settings, Tag } from '../ipc';

export function connection(id: string, name: string, extra: Partial<SavedConnection> = {}): SavedConnection {
  return {
    id,
    name,
    db_type: 'postgresql',
    host: 'localhost',
    port: 5432,
    username: 'postgres',
    database: null,
    folder_id: null,
    keychain_ref: null,
    environment: null,
    favorite: false,
    ssh_host: null,
    ssh_port: null,
    ssh_user: null,
    ssh_auth_method: null,
    ssh_private_key_path: null,
    ssl_mode: null,
    ssl_ca_path: null,
    ssl_cert_path: null,
    ssl_key_path: null,
    tag_ids: [],
    use_keychain: true,
    created_at: '2026-01-01T00:00:00+00:00',
    updated_at: '2026-01-01T00:00:00+00:00',
    ...extra,
  };
}

export function folder(id: string, name: string, parentId: string | null = null, tagIds: string[] = []): Folder {
  return {
    id,
    name,
    parent_id: parentId,
    tag_ids: tagIds,
    created_at: '2026-01-01T00:00:00+00:00',
    updated_at: '2026-01-01T00:00:00+00:00',
  };
}

export function tag(id: string, name: string, color = '#8b5cf6'): Tag {
  return { id, name, color, created_at: '2026-01-01T00:00:00+00:00' };
}

export function settings(extra: Partial<Settings> = {}): Settings {
  return {
    confirm_before_delete: true,
    default_folder_id: null,
    theme: 'system',
    font_size: 'medium',
    default_ports: { postgresql: 5432, mysql: 3306, redis: 6379, sqlite: null },
    tag_order: null,
    table_refresh_rate: 0,
    table_page_size: 50,
    shortcuts: {},
    accent_color: '#2563EB',
    editor_font_size: 13,
    editor_font_family: 'Space Mono',
    editor_word_wrap: 'off',
    editor_minimap: false,
    editor_tab_size: 4,
    ...extra,
  };
}

/** A nullable, editable text column unless `extra` says otherwise. */
export function columnInfo(name: string, extra: Partial<ColumnInfo> = {}): ColumnInfo {
  return {
    name,
    data_type: 'text',
    is_nullable: true,
    is_pk: false,
    is_fk: false,
    fk_ref: null,
    default_value: null,
    editable: true,
    is_generated: false,
    ...extra,
  };
}

/** The first page of a table's data holding `rows`, all of them, as get_table_data answers it. */
export function tablePage(columns: ColumnInfo[], rows: QueryResult['rows']): QueryResult {
  return { columns, rows, total_rows: rows.length, page: 1, page_size: 50, execution_time_ms: null };
}
