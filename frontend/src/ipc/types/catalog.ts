// Records of the catalog browser. Kinds that later screens read in detail stay open here.
import type { JsonObject } from './json';

export interface TableInfo {
  name: string;
  schema: string;
  table_type: string;
}

export interface ExtensionInfo extends JsonObject {
  name: string;
  schema: string;
  version: string;
  comment: string | null;
}

export interface SequenceInfo extends JsonObject {
  name: string;
  schema: string;
  start_value: string;
  min_value: string;
  max_value: string;
  increment: string;
  /** Null when the user may not read the sequence. */
  current_value: string | null;
  cycle: boolean;
}

export interface EnumInfo extends JsonObject {
  name: string;
  schema: string;
  labels: string[];
}

export interface IndexInfo extends JsonObject {
  name: string;
  schema: string;
  table: string;
  definition: string;
  is_unique: boolean;
  method: string;
  columns: string[];
  size_bytes: number | null;
  tablespace: string | null;
}

export interface ConstraintInfo extends JsonObject {
  name: string;
  schema: string;
  table: string;
  contype: string;
  definition: string;
  deferrable: boolean;
  validated: boolean;
  columns: string[];
}

export interface TriggerInfo extends JsonObject {
  name: string;
  schema: string;
  table_schema: string;
  table_name: string;
  event_manipulation: string;
  action_timing: string;
  action_orientation: string;
  action_statement: string;
  enabled: string;
}

export interface FunctionInfo extends JsonObject {
  name: string;
  schema: string;
  return_type: string;
  /** Every argument's type, paired by position with the names and modes. */
  argument_types: string[];
  argument_names: string[];
  /** "in", "out", "inout", "variadic" or "table" per argument; empty when all are inputs. */
  argument_modes: string[];
  language: string;
  source: string | null;
  /** "f" function, "p" procedure. */
  kind: string;
}

export interface HypertableInfo extends JsonObject {
  name: string;
  schema: string;
  num_dimensions: number;
  compression_enabled: boolean;
  num_chunks: number;
  total_size_bytes: number | null;
}

/** Whether TimescaleDB is there, why not, and the hypertables of the schema. */
export interface HypertablesResult extends JsonObject {
  available: boolean;
  reason: string | null;
  items: HypertableInfo[];
}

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
