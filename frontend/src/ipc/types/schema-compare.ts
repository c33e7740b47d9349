// Records of the schema comparison, as `compare_schemas` answers them.

/** One attribute that differs: old is the target's value, new the source's ("" for none). */
export interface DiffDetail {
  label: string;
  old: string;
  new: string;
}

export type DiffKind = 'added' | 'removed' | 'changed';

export interface DiffItem {
  object_type: string;
  name: string;
  kind: DiffKind;
  detail: DiffDetail[];
  /** The statements that bring the target in line, in run order; empty when it must be done by hand. */
  sync_sql: string[];
  destructive: boolean;
}

export interface SchemaDiffResult {
  items: DiffItem[];
  source_label: string;
  target_label: string;
  truncated: boolean;
}
