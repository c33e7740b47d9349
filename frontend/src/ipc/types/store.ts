// Records of the workspace store: saved connections, folders, tags, settings, recent entries.

export type DbType = 'postgresql' | 'mysql' | 'mariadb' | 'sqlite' | 'redis';

export interface SavedConnection {
  id: string;
  name: string;
  /** One of `DbType`; kept as text because stored rows are not checked again. */
  db_type: string;
  /** For SQLite the database file path. */
  host: string;
  port: number | null;
  username: string | null;
  database: string | null;
  folder_id: string | null;
  keychain_ref: string | null;
  environment: string | null;
  favorite: boolean;
  ssh_host: string | null;
  ssh_port: number | null;
  ssh_user: string | null;
  ssh_auth_method: string | null;
  ssh_private_key_path: string | null;
  ssl_mode: string | null;
  ssl_ca_path: string | null;
  ssl_cert_path: string | null;
  ssl_key_path: string | null;
  tag_ids: string[];
  use_keychain: boolean;
  created_at: string;
  updated_at: string;
}

/** Create/update form of a saved connection; the three secrets are never written to the store. */
export interface ConnectionInput {
  name: string;
  db_type: string;
  host: string;
  port?: number | null;
  username?: string | null;
  folder_id?: string | null;
  tag_ids: string[];
  password?: string | null;
  database?: string | null;
  environment?: string | null;
  ssh_host?: string | null;
  ssh_port?: number | null;
  ssh_user?: string | null;
  ssh_auth_method?: string | null;
  ssh_private_key_path?: string | null;
  ssh_password?: string | null;
  ssh_passphrase?: string | null;
  ssl_mode?: string | null;
  ssl_ca_path?: string | null;
  ssl_cert_path?: string | null;
  ssl_key_path?: string | null;
  /** Absent means true. */
  use_keychain?: boolean;
}

export interface RecentConnection {
  connection_id: string;
  opened_at: string;
}

export interface Tag {
  id: string;
  name: string;
  color: string;
  created_at: string;
}

export interface TagInput {
  name: string;
  color: string;
}

export interface Folder {
  id: string;
  name: string;
  parent_id: string | null;
  tag_ids: string[];
  created_at: string;
  updated_at: string;
}

export interface FolderInput {
  name: string;
  parent_id?: string | null;
  tag_ids?: string[] | null;
}

export interface SkippedRecord {
  index: number;
  reason: string;
}

export interface ImportResult {
  imported: number;
  skipped: number;
  skippedRecords: SkippedRecord[];
  /** Folder and tag links left out because this library has no such folder or tag. */
  droppedLinks: number;
}

export interface Settings {
  confirm_before_delete: boolean;
  default_folder_id: string | null;
  theme: string;
  font_size: string;
  default_ports: Record<string, number | null>;
  tag_order: string | null;
  table_refresh_rate: number;
  table_page_size: number;
  shortcuts: Record<string, string>;
  accent_color: string;
  editor_font_size: number;
  editor_font_family: string;
  editor_word_wrap: string;
  editor_minimap: boolean;
  editor_tab_size: number;
}

export type SettingKey = keyof Settings;

export interface SettingsExport {
  schemaVersion: number;
  settings: Settings;
}
