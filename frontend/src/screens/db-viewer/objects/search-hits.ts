// What the object search palette does with the backend's hits: grouping, moving the selection and
// where a hit leads.
import type { ObjectSearchHit } from '../../../ipc';
import type { ObjectKindId } from './object-kinds';

/** The Objects view list a hit of a non-table type opens; any other type opens functions. */
export const SEARCH_HIT_LISTS: Readonly<Record<string, ObjectKindId>> = {
  FUNCTION: 'functions',
  PROCEDURE: 'procedures',
  TRIGGER: 'triggers',
  SEQUENCE: 'sequences',
  ENUM: 'enums',
  EXTENSION: 'extensions',
  INDEX: 'indexes',
  CONSTRAINT: 'constraints',
};

const DATA_TAB_TYPES = new Set(['TABLE', 'VIEW', 'MATERIALIZED VIEW']);

export type HitTarget =
  { view: 'db-viewer'; schema: string; table: string } | { view: 'objects'; schema: string; list: ObjectKindId };

export function hitTarget(hit: ObjectSearchHit): HitTarget {
  if (DATA_TAB_TYPES.has(hit.object_type)) return { view: 'db-viewer', schema: hit.schema, table: hit.name };
  return { view: 'objects', schema: hit.schema, list: SEARCH_HIT_LISTS[hit.object_type] ?? 'functions' };
}

export interface HitGroup {
  type: string;
  /** Each hit with its position in the backend's order, which the selection counts in. */
  hits: { hit: ObjectSearchHit; index: number }[];
}

/** Groups by object_type, in the order in which the types first occur. */
export function groupHits(hits: readonly ObjectSearchHit[]): HitGroup[] {
  const groups: HitGroup[] = [];
  hits.forEach((hit, index) => {
    let group = groups.find((g) => g.type === hit.object_type);
    if (!group) {
      group = { type: hit.object_type, hits: [] };
      groups.push(group);
    }
    group.hits.push({ hit, index });
  });
  return groups;
}

/** The selection after one step down (+1) or up (-1), wrapping around at both ends. */
export function stepSelection(selected: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (((selected + step) % count) + count) % count;
}
