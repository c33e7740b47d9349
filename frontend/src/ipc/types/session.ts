// Records of live database sessions.

/** Connection settings sent to `db_connect` and `test_connection`; screens send every key, null where unset. */
export interface DbConfig {
  db_type: string;
  host: string;
  port: number | null;
  username: string | null;
  password: string | null;
  database: string | null;
  /** "disable", "require", "verify-ca" or "verify-full". */
  ssl_mode: string | null;
  ssl_ca_path: string | null;
  ssl_cert_path: string | null;
  ssl_key_path: string | null;
  ssh_host: string | null;
  ssh_port: number | null;
  ssh_user: string | null;
  /** "password" or "key"; null means password. */
  ssh_auth_method: string | null;
  ssh_private_key_path: string | null;
  ssh_password: string | null;
  ssh_passphrase: string | null;
}

export interface ConnectionTestResult {
  ok: boolean;
  error: string | null;
  server_version: string | null;
  latency_ms: number | null;
}
