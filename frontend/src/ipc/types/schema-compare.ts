// Records of the schema comparison.
import type { JsonObject, JsonValue } from './json';

export interface DiffItem extends JsonObject {
  object_type: string;
  name: string;
  kind: string;
  detail: JsonValue;
  sync_sql: JsonValue;
  destructive: boolean;
}

export interface SchemaDiffResult extends JsonObject {
  items: DiffItem[];
}
