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
  deptype: string;
  class: string;
  name: string;
}

export interface RoleInfo extends JsonObject {
  name: string;
}

export type RolePrivilege = JsonObject;

export type TablespaceInfo = JsonObject;

export interface RebuildReadiness {
  ok: boolean;
  reasons: string[];
}
