// The connection form's state and its translations into what the backend takes.
import type { ConnectionInput, DbConfig, SavedConnection } from '../../ipc';
import type { ParsedConnectionUri } from '../../lib/connection-uri';

export interface ConnectionFormState {
  name: string;
  db_type: string;
  connection_string: string;
  host: string;
  port: number | null;
  username: string | null;
  password: string | null;
  database: string | null;
  use_keychain: boolean;
  environment: string | null;
  folder_id: string | null;
  tag_ids: string[];
  ssh_host: string | null;
  ssh_port: number | null;
  ssh_user: string | null;
  ssh_auth_method: string | null;
  ssh_private_key: string | null;
  ssh_password: string | null;
  ssh_passphrase: string | null;
  ssl_mode: string | null;
  ssl_ca_cert: string | null;
  ssl_client_cert: string | null;
  ssl_client_key: string | null;
}

export type FormPatch = Partial<ConnectionFormState>;

export const DB_TYPES = ['postgresql', 'mysql', 'mariadb', 'sqlite', 'redis'] as const;
export const SSL_MODES = ['disable', 'require', 'verify-ca', 'verify-full'] as const;

export function newConnectionForm(folderId: string | null, port: number): ConnectionFormState {
  return {
    name: '',
    db_type: 'postgresql',
    connection_string: '',
    host: '',
    port,
    username: null,
    password: null,
    database: null,
    use_keychain: true,
    environment: null,
    folder_id: folderId,
    tag_ids: [],
    ssh_host: null,
    ssh_port: null,
    ssh_user: null,
    ssh_auth_method: null,
    ssh_private_key: null,
    ssh_password: null,
    ssh_passphrase: null,
    ssl_mode: null,
    ssl_ca_cert: null,
    ssl_client_cert: null,
    ssl_client_key: null,
  };
}

/** The edit dialog's form: the saved fields, secrets left empty (empty means "keep what is stored"). */
export function formFromConnection(c: SavedConnection): ConnectionFormState {
  return {
    name: c.name,
    db_type: c.db_type,
    connection_string: '',
    host: c.host,
    port: c.port,
    username: c.username,
    password: null,
    database: c.database ?? null,
    use_keychain: c.use_keychain ?? true,
    environment: c.environment ?? null,
    folder_id: c.folder_id,
    tag_ids: [...(c.tag_ids ?? [])],
    ssh_host: c.ssh_host,
    ssh_port: c.ssh_port,
    ssh_user: c.ssh_user,
    ssh_auth_method: c.ssh_auth_method,
    ssh_private_key: c.ssh_private_key_path,
    ssh_password: null,
    ssh_passphrase: null,
    ssl_mode: c.ssl_mode,
    ssl_ca_cert: c.ssl_ca_path,
    ssl_client_cert: c.ssl_cert_path,
    ssl_client_key: c.ssl_key_path,
  };
}

/**
 * What a parsed URI sets: the six connection fields, replacing earlier values (also with nulls),
 * and the TLS settings the URI names.
 */
export function patchFromUri(text: string, parsed: ParsedConnectionUri): FormPatch {
  const patch: FormPatch = {
    connection_string: text,
    db_type: parsed.db_type,
    host: parsed.host,
    port: parsed.port,
    username: parsed.username,
    password: parsed.password,
    database: parsed.database,
  };
  if (parsed.ssl_mode !== undefined) patch.ssl_mode = parsed.ssl_mode;
  if (parsed.ssl_ca_path !== undefined) patch.ssl_ca_cert = parsed.ssl_ca_path;
  if (parsed.ssl_cert_path !== undefined) patch.ssl_client_cert = parsed.ssl_cert_path;
  if (parsed.ssl_key_path !== undefined) patch.ssl_client_key = parsed.ssl_key_path;
  return patch;
}

/** True when the form names an SSH host (an emptied field counts as none). */
export function usesSsh(form: Pick<ConnectionFormState, 'ssh_host'>): boolean {
  return (form.ssh_host ?? '') !== '';
}

/** The SSH login method; unset means password. */
export function sshMethod(form: Pick<ConnectionFormState, 'ssh_auth_method'>): 'password' | 'key' {
  return form.ssh_auth_method === 'key' ? 'key' : 'password';
}

const isPort = (n: number) => Number.isInteger(n) && n >= 1 && n <= 65535;

/** The first failing check, or null when the form may be sent. Lengths count UTF-16 code units. */
export function validateConnectionForm(input: ConnectionInput): string | null {
  const { name, db_type: dbType, host, port, username } = input;
  if (!name) return 'name is required';
  if (name.length > 100) return 'name must be 100 chars or fewer';
  if (!(DB_TYPES as readonly string[]).includes(dbType)) return `db_type must be one of: ${DB_TYPES.join(', ')}`;
  if (!host) return 'host is required';
  if (host.length > 255) return 'host must be 255 chars or fewer';
  if (dbType !== 'sqlite') {
    if (port === null || port === undefined) return 'port is required for this db_type';
    if (!isPort(port)) return 'port must be an integer between 1 and 65535';
  }
  if (username && username.length > 100) return 'username must be 100 chars or fewer';
  if (input.ssh_host && input.ssh_host.length > 255) return 'SSH host must be 255 chars or fewer';
  if (input.ssh_port !== null && input.ssh_port !== undefined && !isPort(input.ssh_port)) {
    return 'SSH port must be between 1 and 65535';
  }
  if (input.ssh_user && input.ssh_user.length > 100) return 'SSH user must be 100 chars or fewer';
  if (
    input.ssl_mode !== null &&
    input.ssl_mode !== undefined &&
    !(SSL_MODES as readonly string[]).includes(input.ssl_mode)
  ) {
    return 'SSL mode must be one of: disable, require, verify-ca, verify-full';
  }
  return null;
}

/**
 * The create/update record. The SSH secret of the method not chosen is left out, so a passphrase
 * typed before switching to password login is never stored (and the other way round).
 */
export function formToInput(form: ConnectionFormState): ConnectionInput {
  const method = sshMethod(form);
  return {
    name: form.name,
    db_type: form.db_type,
    host: form.host,
    port: form.port,
    username: form.username,
    password: form.password,
    database: form.database,
    folder_id: form.folder_id,
    tag_ids: [...form.tag_ids],
    environment: form.environment,
    use_keychain: form.use_keychain,
    ssh_host: form.ssh_host,
    ssh_port: form.ssh_port,
    ssh_user: form.ssh_user,
    ssh_auth_method: form.ssh_auth_method,
    ssh_private_key_path: form.ssh_private_key,
    ssh_password: method === 'password' ? form.ssh_password : null,
    ssh_passphrase: method === 'key' ? form.ssh_passphrase : null,
    ssl_mode: form.ssl_mode,
    ssl_ca_path: form.ssl_ca_cert,
    ssl_cert_path: form.ssl_client_cert,
    ssl_key_path: form.ssl_client_key,
  };
}

/** The test record; `secrets` replaces the typed ones where the caller looked up stored values. */
export function formToDbConfig(
  form: ConnectionFormState,
  secrets: Partial<Pick<DbConfig, 'password' | 'ssh_password' | 'ssh_passphrase'>> = {},
): DbConfig {
  const input = formToInput(form);
  return {
    db_type: input.db_type,
    host: input.host,
    port: input.port ?? null,
    username: input.username ?? null,
    password: 'password' in secrets ? (secrets.password ?? null) : (input.password ?? null),
    database: input.database ?? null,
    ssl_mode: input.ssl_mode ?? null,
    ssl_ca_path: input.ssl_ca_path ?? null,
    ssl_cert_path: input.ssl_cert_path ?? null,
    ssl_key_path: input.ssl_key_path ?? null,
    ssh_host: input.ssh_host ?? null,
    ssh_port: input.ssh_port ?? null,
    ssh_user: input.ssh_user ?? null,
    ssh_auth_method: input.ssh_auth_method ?? null,
    ssh_private_key_path: input.ssh_private_key_path ?? null,
    ssh_password: 'ssh_password' in secrets ? (secrets.ssh_password ?? null) : (input.ssh_password ?? null),
    ssh_passphrase: 'ssh_passphrase' in secrets ? (secrets.ssh_passphrase ?? null) : (input.ssh_passphrase ?? null),
  };
}
