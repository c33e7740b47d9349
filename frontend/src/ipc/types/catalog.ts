// Records of the catalog browser. Kinds that later screens read in detail stay open here.
import type { JsonObject } from './json';

export interface TableInfo {
  name: string;
  schema: string;
  table_type: string;
}

export interface ExtensionInfo {
  name: string;
  schema: string;
  version: string;
  comment: string | null;
}

export interface SequenceInfo extends JsonObject {
  name: string;
  schema: string;
}

export interface EnumInfo extends JsonObject {
  name: string;
  schema: string;
}

export interface IndexInfo extends JsonObject {
  name: string;
}

export interface ConstraintInfo extends JsonObject {
  name: string;
}

export interface TriggerInfo extends JsonObject {
  name: string;
}

export interface FunctionInfo extends JsonObject {
  name: string;
}

export interface HypertableInfo extends JsonObject {
  name: string;
}

/** Whether TimescaleDB is there, why not, and the hypertables of the schema. */
export type HypertablesResult = JsonObject;

export interface SchemaGraphColumn extends JsonObject {
  name: string;
  data_type: string;
  is_pk: boolean;
  is_fk: boolean;
  is_unique: boolean;
  is_nullable: boolean;
  /** Referenced schema, table and column. */
  fk_ref: [string, string, string] | null;
}

export interface SchemaGraphTable extends JsonObject {
  name: string;
  schema: string;
  /** "BASE TABLE", "TABLE" or "VIEW". */
  table_type: string;
  columns: SchemaGraphColumn[];
}

export interface SchemaGraphRelationship extends JsonObject {
  source_schema: string;
  source_table: string;
  source_column: string;
  target_schema: string;
  target_table: string;
  target_column: string;
  /** "1:1", "0..1:0..1", "1:N", "0..N" or "N:M". */
  cardinality: string;
}

export interface SchemaGraph extends JsonObject {
  tables: SchemaGraphTable[];
  relationships: SchemaGraphRelationship[];
}

/** "VACUUM", "ANALYZE" or "REINDEX". */
export type MaintenanceAction = string;

/** Duration and message of a maintenance run. */
export type MaintenanceResult = JsonObject;
