// Records of the object designer.
import type { JsonObject } from './json';

/** Kind-specific request record of `build_object_ddl`, with an `action` tagged by "op". */
export type ObjectParams = JsonObject;

/** A column of a table rebuild, in its new order. */
export type TableColumn = JsonObject;

export interface ObjectSearchHit {
  name: string;
  schema: string;
  object_type: string;
}

export interface ObjectDependency {
  /** "n": the drop needs CASCADE to remove it; "a": it goes with the object by itself. */
  deptype: string;
  class: string;
  /** The bare name; its schema, when its catalogue has one, is beside it. */
  name: string;
  schema: string | null;
  /** The dependent as the user knows it, e.g. "view public.v"; absent for a schema's relations. */
  label?: string;
}

/** Which of several same-named objects a request means: a trigger's (or constraint's) table, a routine's input argument types. */
export interface ObjectIdentity {
  table?: string;
  /** The input argument types as regprocedure writes them, joined with ",". */
  arguments?: string;
}

export interface RoleMembership extends JsonObject {
  role: string;
  member: string;
  grantor: string;
  admin_option: boolean;
}

export interface RoleInfo extends JsonObject {
  name: string;
  superuser: boolean;
  inherit: boolean;
  create_db: boolean;
  create_role: boolean;
  can_login: boolean;
  replication: boolean;
  bypass_rls: boolean;
  connection_limit: number;
  valid_until: string | null;
  memberships: RoleMembership[];
}

export type RolePrivilege = JsonObject;

export type TablespaceInfo = JsonObject;

/** A table's storage choices as they stand; a null tablespace is the database's default one. */
export interface TableOptions {
  tablespace: string | null;
  default_tablespace: string;
  rls: 'disable' | 'enable' | 'force';
}

/** A table's foreign key as the database holds it; `name` is empty on SQLite. */
export interface ExistingForeignKey {
  name: string;
  columns: string[];
  ref_schema: string;
  ref_table: string;
  ref_columns: string[];
  on_update: string;
  on_delete: string;
  definition: string;
}

export interface RebuildReadiness {
  ok: boolean;
  reasons: string[];
}
