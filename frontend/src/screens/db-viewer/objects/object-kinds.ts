// The kinds of object the Objects view lists, how each is loaded, and how a row is named.
import {
  getConstraints,
  getEnums,
  getExtensions,
  getFunctions,
  getHypertables,
  getIndexes,
  getRoles,
  getSequences,
  getTriggers,
} from '../../../ipc';
import type { JsonObject } from '../../../ipc';

export type ObjectKindId =
  | 'functions'
  | 'triggers'
  | 'sequences'
  | 'enums'
  | 'extensions'
  | 'hypertables'
  | 'indexes'
  | 'constraints'
  | 'procedures'
  | 'roles';

/** One listed record: a catalogue record of its kind (roles have no schema). */
export type ObjectItem = JsonObject & { name: string; schema?: string };

export interface ObjectKind {
  id: ObjectKindId;
  label: string;
  singular: string;
  /** The object type sent to Copy DDL and Dependencies. */
  objectType: string;
  /** Roles are the server's, not the schema's. */
  schemaScoped: boolean;
}

export const OBJECT_KINDS: readonly ObjectKind[] = [
  { id: 'functions', label: 'Functions', singular: 'function', objectType: 'function', schemaScoped: true },
  { id: 'triggers', label: 'Triggers', singular: 'trigger', objectType: 'trigger', schemaScoped: true },
  { id: 'sequences', label: 'Sequences', singular: 'sequence', objectType: 'sequence', schemaScoped: true },
  { id: 'enums', label: 'Enums', singular: 'enum', objectType: 'enum', schemaScoped: true },
  { id: 'extensions', label: 'Extensions', singular: 'extension', objectType: 'extension', schemaScoped: false },
  { id: 'hypertables', label: 'Hypertables', singular: 'hypertable', objectType: 'table', schemaScoped: true },
  { id: 'indexes', label: 'Indexes', singular: 'index', objectType: 'index', schemaScoped: true },
  { id: 'constraints', label: 'Constraints', singular: 'constraint', objectType: 'constraint', schemaScoped: true },
  { id: 'procedures', label: 'Procedures', singular: 'procedure', objectType: 'procedure', schemaScoped: true },
  { id: 'roles', label: 'Roles', singular: 'role', objectType: 'role', schemaScoped: false },
];

export function isObjectKindId(id: string): id is ObjectKindId {
  return OBJECT_KINDS.some((k) => k.id === id);
}

export function objectKind(id: ObjectKindId): ObjectKind {
  return OBJECT_KINDS.find((k) => k.id === id) ?? (OBJECT_KINDS[0] as ObjectKind);
}

/** The kinds the chooser offers: hypertables only where TimescaleDB is there. */
export function offeredKinds(hypertablesAvailable: boolean): ObjectKind[] {
  return OBJECT_KINDS.filter((k) => k.id !== 'hypertables' || hypertablesAvailable);
}

/** "indexes" and "constraints" as they stand, every other kind its singular and "s". */
export function kindPlural(kind: ObjectKind): string {
  if (kind.singular === 'index') return 'indexes';
  if (kind.singular === 'constraint') return 'constraints';
  return `${kind.singular}s`;
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

const SIGNATURE_MODES = new Set(['in', 'inout', 'variadic']);

/**
 * The types that make up a routine's signature: its input arguments. The record lists every
 * argument's type beside its mode, so output and table columns are left out here.
 */
export function signatureTypes(item: JsonObject): string[] | null {
  if (!Array.isArray(item.argument_types)) return null;
  const types = strings(item.argument_types);
  const modes = strings(item.argument_modes);
  if (modes.length === 0) return types;
  return types.filter((_, i) => SIGNATURE_MODES.has(modes[i] ?? 'in'));
}

/** The row's name; routines with input arguments show them as a signature. */
export function objectDisplayName(item: ObjectItem): string {
  const types = signatureTypes(item);
  return types && types.length > 0 ? `${item.name}(${types.join(', ')})` : item.name;
}

/** Identifies a row, so that overloads of one routine are distinct rows. */
export function objectItemKey(item: ObjectItem): string {
  const types = signatureTypes(item);
  return types ? `${item.name}(${types.join(',')})` : item.name;
}

export function itemSchema(item: ObjectItem): string {
  return typeof item.schema === 'string' ? item.schema : '';
}

/** Loads one kind's records; schema-scoped kinds ask for `schema`, or the server's default when none. */
export async function loadObjectKind(
  connectionId: string,
  kind: ObjectKindId,
  schema: string | null,
): Promise<ObjectItem[]> {
  const scope = schema ?? undefined;
  switch (kind) {
    case 'functions':
      return (await getFunctions(connectionId, scope)).filter((f) => f.kind === 'f');
    case 'procedures':
      return (await getFunctions(connectionId, scope)).filter((f) => f.kind === 'p');
    case 'triggers':
      return getTriggers(connectionId, scope);
    case 'sequences':
      return getSequences(connectionId, scope);
    case 'enums':
      return getEnums(connectionId, scope);
    case 'extensions':
      return getExtensions(connectionId);
    case 'indexes':
      return getIndexes(connectionId, scope);
    case 'constraints':
      return getConstraints(connectionId, scope);
    case 'roles':
      return getRoles(connectionId);
    case 'hypertables': {
      const answer = await getHypertables(connectionId, scope);
      return answer.available ? answer.items : [];
    }
  }
}
