// The request records the object editors start from and send: what a form holds when it opens,
// what a drop sends, and how the table designer's rows become a table request. Pure: each
// function reads its arguments and returns a new record.
import type { JsonObject, JsonValue } from '../ipc/types/json';
import type { ObjectDependency, ObjectIdentity } from '../ipc/types/objects';
import type { ColumnRowState } from './table-designer';

export type FormMode = 'create' | 'edit';

/** The kinds that have a form of their own (tables have the designer). */
export type ObjectFormKind =
  | 'sequence'
  | 'enum'
  | 'extension'
  | 'view'
  | 'index'
  | 'constraint'
  | 'function'
  | 'procedure'
  | 'trigger'
  | 'table'
  | 'role';

export const MAX_BIGINT = '9223372036854775807';

const text = (value: JsonValue | undefined): string | null => (typeof value === 'string' ? value : null);
const textOr = (value: JsonValue | undefined, fallback: string): string => text(value) ?? fallback;
const bool = (value: JsonValue | undefined, fallback: boolean): boolean =>
  typeof value === 'boolean' ? value : fallback;
const actionOf = (params: JsonObject): JsonObject =>
  params.action && typeof params.action === 'object' && !Array.isArray(params.action) ? params.action : {};
const strings = (value: JsonValue | undefined): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

/** The schema the object lives in; a trigger lives with its table, not its function. */
export function objectSchema(kind: string, item: JsonObject): string {
  if (kind === 'trigger') return text(item.table_schema) ?? textOr(item.schema, '');
  return textOr(item.schema, '');
}

// ---- reading the catalogue's own texts back into form fields ----

/** The first balanced parenthesised group at or after `from`: its inner text and where it ends. */
function balancedGroup(source: string, from: number): { inner: string; end: number } | null {
  const open = source.indexOf('(', from);
  if (open < 0) return null;
  let depth = 0;
  let quote: string | null = null;
  for (let i = open; i < source.length; i += 1) {
    const ch = source[i];
    if (quote !== null) {
      if (ch === quote) quote = null;
      continue;
    }
    if (ch === "'" || ch === '"') quote = ch;
    else if (ch === '(') depth += 1;
    else if (ch === ')') {
      depth -= 1;
      if (depth === 0) return { inner: source.slice(open + 1, i), end: i + 1 };
    }
  }
  return null;
}

/** A constraint definition as the form shows it: a CHECK without its outer "CHECK (…)". */
export function checkExpression(definition: string): string {
  const trimmed = definition.trim();
  if (!/^CHECK\s*\(/i.test(trimmed)) return trimmed;
  const group = balancedGroup(trimmed, 0);
  return group ? group.inner.trim() : trimmed;
}

/** The WHERE predicate of an index definition, or null. */
export function indexPredicate(definition: string): string | null {
  const at = definition.search(/\)\s+WHERE\s+/i);
  if (at < 0) return null;
  const predicate = definition
    .slice(at + 1)
    .replace(/^\s+WHERE\s+/i, '')
    .trim();
  return predicate === '' ? null : predicate;
}

export interface RoutineDefinition {
  body: string;
  returnType: string | null;
  volatility: string | null;
  strict: boolean;
}

/**
 * The parts of a routine's CREATE text (the server's own rendering) that the form edits: the
 * body between its dollar quotes, the return type, volatility and strictness. Replacing a routine
 * with defaults where it had STABLE or STRICT would change it unasked.
 */
export function readRoutineDefinition(source: string): RoutineDefinition {
  const as = /^\s*AS\s+(\$[A-Za-z0-9_]*\$)/m.exec(source);
  let body = source;
  let header = source;
  if (as) {
    const tag = as[1] ?? '$$';
    const start = as.index + as[0].length;
    const end = source.lastIndexOf(tag);
    body = end > start ? source.slice(start, end) : source.slice(start);
    header = source.slice(0, as.index);
  } else {
    const atomic = /^\s*BEGIN\s+ATOMIC\b/im.exec(source);
    if (atomic) {
      body = source.slice(atomic.index).trim();
      header = source.slice(0, atomic.index);
    }
  }
  const returns = /^\s*RETURNS\s+(.+)$/im.exec(header);
  // The server writes volatility, strictness and the like as words of one option line.
  const options = header
    .split('\n')
    .slice(1)
    .filter((line) => /^\s+(IMMUTABLE|STABLE|VOLATILE|STRICT|SECURITY|LEAKPROOF|NOT|PARALLEL|WINDOW)\b/i.test(line))
    .join(' ')
    .toUpperCase();
  const volatility = /\b(IMMUTABLE|STABLE|VOLATILE)\b/.exec(options);
  return {
    body: body.replace(/^\n/, '').replace(/\n$/, ''),
    returnType: returns ? (returns[1] ?? '').trim() : null,
    volatility: volatility ? (volatility[1] ?? null) : null,
    strict: /\bSTRICT\b/.test(options),
  };
}

/** The defining query out of the server's CREATE text of a view, without a closing semicolon. */
export function viewDefinition(ddl: string): string {
  const at = /\sAS\s*\n/.exec(ddl);
  return (at ? ddl.slice(at.index + at[0].length) : ddl).trim().replace(/;\s*$/, '');
}

export interface TriggerCall {
  functionName: string;
  functionArgs: string[];
  when: string | null;
}

/** Splits at top-level commas, outside quotes and parentheses; pieces trimmed, empty ones dropped. */
function splitTopLevel(value: string): string[] {
  const out: string[] = [];
  let piece = '';
  let depth = 0;
  let quote: string | null = null;
  for (const ch of value) {
    if (quote !== null) {
      piece += ch;
      if (ch === quote) quote = null;
      continue;
    }
    if (ch === "'" || ch === '"') quote = ch;
    if (ch === '(') depth += 1;
    if (ch === ')') depth -= 1;
    if (ch === ',' && depth === 0) {
      out.push(piece.trim());
      piece = '';
    } else piece += ch;
  }
  out.push(piece.trim());
  return out.filter((p) => p !== '');
}

/** An identifier as written in SQL: unquoted, or between double quotes with doubled inner quotes. */
function unquoteIdent(name: string): string {
  const t = name.trim();
  if (t.length >= 2 && t.startsWith('"') && t.endsWith('"')) return t.slice(1, -1).replace(/""/g, '"');
  return t;
}

/** The function, its arguments and the WHEN condition of a trigger's CREATE text. */
export function readTriggerDefinition(definition: string): TriggerCall {
  let when: string | null = null;
  const whenAt = definition.search(/\sWHEN\s*\(/i);
  if (whenAt >= 0) {
    const group = balancedGroup(definition, whenAt);
    if (group) when = group.inner.trim();
  }
  const exec = /\sEXECUTE\s+(?:FUNCTION|PROCEDURE)\s+/i.exec(definition);
  if (!exec) return { functionName: '', functionArgs: [], when };
  const rest = definition.slice(exec.index + exec[0].length);
  const paren = rest.indexOf('(');
  const qualified = paren >= 0 ? rest.slice(0, paren) : rest;
  // The last dot outside double quotes separates the schema from the name.
  let cut = -1;
  let inQuote = false;
  for (let i = 0; i < qualified.length; i += 1) {
    if (qualified[i] === '"') inQuote = !inQuote;
    else if (qualified[i] === '.' && !inQuote) cut = i;
  }
  const functionName = unquoteIdent(cut >= 0 ? qualified.slice(cut + 1) : qualified);
  const group = paren >= 0 ? balancedGroup(rest, paren) : null;
  return { functionName, functionArgs: group ? splitTopLevel(group.inner) : [], when };
}

/** Trigger events from the catalogue's text: split at commas, bars and OR between blanks. */
export function splitTriggerEvents(value: string): string[] {
  return value
    .split(/,|\||\s+OR\s+/i)
    .map((p) => p.trim())
    .filter((p) => p !== '');
}

const MODE_WORDS: Readonly<Record<string, string>> = { i: 'in', o: 'out', b: 'inout', v: 'variadic' };

/** A routine's arguments as form rows; the result columns of RETURNS TABLE belong to the return type. */
export function routineArguments(item: JsonObject): JsonObject[] {
  const types = strings(item.argument_types);
  const names = strings(item.argument_names);
  const modes = strings(item.argument_modes);
  const args: JsonObject[] = [];
  types.forEach((type, i) => {
    const raw = (modes[i] ?? 'in').toLowerCase();
    if (raw === 't' || raw === 'table') return;
    args.push({ mode: MODE_WORDS[raw] ?? raw, name: names[i] ?? '', type });
  });
  return args;
}

/** The types of a routine's input arguments: its signature, as the server's regprocedure names it. */
export function routineSignature(item: JsonObject): string[] {
  const types = strings(item.argument_types);
  const modes = strings(item.argument_modes);
  if (modes.length === 0) return types;
  return types.filter((_, i) => ['i', 'b', 'v', 'in', 'inout', 'variadic'].includes((modes[i] ?? 'i').toLowerCase()));
}

// ---- the builders ----

function sequenceAction(item: JsonObject, mode: FormMode): JsonObject {
  if (mode === 'create')
    return { op: 'create', increment: '1', min_value: '1', max_value: MAX_BIGINT, start: '1', cycle: false };
  // An existing sequence is altered in place: re-creating it would lose its value and its owner.
  return {
    op: 'alter',
    increment: textOr(item.increment, '1'),
    min_value: textOr(item.min_value, '1'),
    max_value: textOr(item.max_value, MAX_BIGINT),
    start: textOr(item.start_value, '1'),
    cycle: bool(item.cycle, false),
  };
}

function routineAction(item: JsonObject, kind: string, mode: FormMode): JsonObject {
  if (mode === 'create')
    return {
      op: 'create_or_replace',
      args: [],
      return_type: null,
      language: 'plpgsql',
      body: '',
      volatility: null,
      strict: false,
    };
  const source = textOr(item.source, '');
  const def = readRoutineDefinition(source);
  const returnType = kind === 'procedure' ? null : (def.returnType ?? text(item.return_type));
  return {
    op: 'create_or_replace',
    args: routineArguments(item),
    return_type: returnType,
    language: textOr(item.language, 'plpgsql'),
    body: source === '' ? '' : def.body,
    volatility: def.volatility,
    strict: def.strict,
  };
}

function triggerAction(item: JsonObject, schema: string, mode: FormMode): JsonObject {
  const base: JsonObject = {
    op: 'create',
    table: text(item.table_name) ?? textOr(item.table, ''),
    timing: 'BEFORE',
    events: ['INSERT'],
    orientation: 'ROW',
    function_schema: schema,
    function_name: '',
    function_args: [],
    when: null,
  };
  if (mode === 'create') return base;
  const call = readTriggerDefinition(textOr(item.action_statement, ''));
  return {
    ...base,
    timing: textOr(item.action_timing, 'BEFORE'),
    events: splitTriggerEvents(textOr(item.event_manipulation, 'INSERT')),
    orientation: textOr(item.action_orientation, 'ROW').toUpperCase(),
    function_schema: textOr(item.schema, schema),
    function_name: call.functionName,
    function_args: call.functionArgs,
    when: call.when,
  };
}

function constraintAction(item: JsonObject, mode: FormMode): JsonObject {
  if (mode === 'create') return { op: 'check', expression: '' };
  if (textOr(item.contype, '').toUpperCase() === 'UNIQUE') return { op: 'unique', columns: strings(item.columns) };
  return { op: 'check', expression: checkExpression(textOr(item.definition, '')) };
}

/** The request record a form starts from, for a catalogue record (edit) or a bare schema (create). */
export function defaultObjectParams(kind: string, item: JsonObject, mode: FormMode): JsonObject {
  const schema = objectSchema(kind, item);
  const name = mode === 'edit' ? textOr(item.name, '') : '';
  const base: JsonObject = { schema, name };
  switch (kind) {
    case 'sequence':
      return { ...base, action: sequenceAction(item, mode) };
    case 'enum':
      return { ...base, action: { op: 'create', labels: mode === 'edit' ? strings(item.labels) : [] } };
    case 'extension':
      return { ...base, action: { op: 'create', version: mode === 'edit' ? text(item.version) : null } };
    case 'view':
      return {
        ...base,
        materialized: bool(item.materialized, false),
        action: { op: mode === 'edit' ? 'replace' : 'create', definition: textOr(item.definition, '') },
      };
    case 'index':
      return {
        schema,
        table: textOr(item.table, ''),
        name,
        action:
          mode === 'edit'
            ? {
                op: 'create',
                unique: bool(item.is_unique, false),
                method: textOr(item.method, ''),
                columns: strings(item.columns),
                predicate: indexPredicate(textOr(item.definition, '')),
              }
            : { op: 'create', unique: false, method: '', columns: [], predicate: null },
      };
    case 'constraint':
      return { schema, table: textOr(item.table, ''), name, action: constraintAction(item, mode) };
    case 'function':
    case 'procedure':
      return { ...base, is_procedure: kind === 'procedure', action: routineAction(item, kind, mode) };
    case 'trigger':
      return { ...base, action: triggerAction(item, schema, mode) };
    case 'table':
      return { ...base, action: { op: 'create', columns: [] } };
    case 'role':
      if (mode === 'create')
        return {
          ...base,
          action: {
            op: 'create',
            login: false,
            superuser: false,
            createdb: false,
            createrole: false,
            inherit: true,
            replication: false,
            bypassrls: false,
            connection_limit: -1,
            valid_until: '',
            password: '',
            members: [],
          },
        };
      return {
        ...base,
        action: {
          op: 'edit',
          login: bool(item.can_login, false),
          superuser: bool(item.superuser, false),
          createdb: bool(item.create_db, false),
          createrole: bool(item.create_role, false),
          inherit: bool(item.inherit, true),
          replication: bool(item.replication, false),
          bypassrls: bool(item.bypass_rls, false),
          connection_limit: typeof item.connection_limit === 'number' ? item.connection_limit : -1,
          valid_until: textOr(item.valid_until, ''),
          password: '',
          // The memberships it holds: an edit grants and revokes only what differs from these.
          members: Array.isArray(item.memberships)
            ? item.memberships.flatMap((m) =>
                m && typeof m === 'object' && !Array.isArray(m) && typeof m.role === 'string' ? [m.role] : [],
              )
            : [],
        },
      };
    default:
      return { ...base, action: { op: 'create' } };
  }
}

/** The request record that drops the object. */
export function dropObjectParams(kind: string, item: JsonObject): JsonObject {
  const base: JsonObject = { schema: objectSchema(kind, item), name: textOr(item.name, '') };
  switch (kind) {
    case 'trigger':
      return { ...base, action: { op: 'drop', table: text(item.table) ?? textOr(item.table_name, '') } };
    case 'index':
    case 'constraint':
      return {
        schema: base.schema ?? '',
        table: textOr(item.table, ''),
        name: base.name ?? '',
        action: { op: 'drop' },
      };
    case 'function':
    case 'procedure':
      return { ...base, is_procedure: kind === 'procedure', action: { op: 'drop', arg_types: routineSignature(item) } };
    case 'view':
      return { ...base, materialized: bool(item.materialized, false), action: { op: 'drop' } };
    default:
      return { ...base, action: { op: 'drop' } };
  }
}

// ---- the table designer's request ----

/** One row of the table designer's column grid. */
export type DesignerRow = ColumnRowState;

const SERIAL_TYPES: Readonly<Record<string, string>> = {
  integer: 'serial',
  int: 'serial',
  int4: 'serial',
  bigint: 'bigserial',
  int8: 'bigserial',
  smallint: 'smallserial',
  int2: 'smallserial',
};

/** One designer row as a column of the request. */
export function toRequestColumn(row: DesignerRow, op: string, engine: string): JsonObject {
  let type = row.type;
  if (op === 'create' && row.auto_increment === true && engine !== 'sqlite')
    type = SERIAL_TYPES[type.trim().toLowerCase()] ?? type;
  const params = (row.params ?? '').trim();
  if (params !== '') type = `${type}(${params})`;
  const column: JsonObject = {
    name: row.name,
    type,
    nullable: row.nullable,
    default: row.default ?? null,
    is_pk: row.is_pk,
  };
  if (row.unique !== undefined) column.unique = row.unique;
  if (engine === 'sqlite' && row.auto_increment === true) column.auto_increment = true;
  return column;
}

/** The designer's table state as the request to send: op, converted columns, and keys on create. */
export function buildTableRequest(
  params: JsonObject,
  op: string,
  foreignKeys: readonly JsonObject[],
  engine: string,
): JsonObject {
  const action = actionOf(params);
  const rows = Array.isArray(action.columns) ? (action.columns as unknown as DesignerRow[]) : [];
  const next: JsonObject = { ...action, op, columns: rows.map((row) => toRequestColumn(row, op, engine)) };
  if (op === 'create') next.foreign_keys = [...foreignKeys];
  return { ...params, action: next };
}

// ---- edits the server cannot make in place ----

const norm = (value: JsonValue | undefined) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

function inputTypes(action: JsonObject): string[] {
  const args = Array.isArray(action.args) ? action.args : [];
  return args
    .filter((a): a is JsonObject => typeof a === 'object' && a !== null && !Array.isArray(a))
    .filter((a) => ['in', 'inout', 'variadic', ''].includes(norm(a.mode)))
    .map((a) => norm(a.type));
}

/**
 * Whether an edit must drop the object and create it anew. Indexes, constraints, triggers, enum
 * labels have no statement that rewrites them; a routine is replaced in place unless
 * its name, signature or return type changed, which CREATE OR REPLACE cannot do; a view likewise
 * unless it was renamed or changed between plain and materialized.
 */
export function needsRecreate(kind: string, params: JsonObject, start: JsonObject): boolean {
  const op = actionOf(params).op;
  const moved = norm(params.schema) !== norm(start.schema) || params.name !== start.name;
  switch (kind) {
    case 'index':
    case 'trigger':
    case 'enum':
    case 'sequence':
      return op === 'create';
    case 'extension':
      // Changed in place (extensionEdits): dropping one drops its own tables and their rows.
      return false;
    case 'constraint':
      return op === 'check' || op === 'unique' || op === 'primary_key' || op === 'foreign_key';
    case 'function':
    case 'procedure': {
      if (op !== 'create_or_replace') return false;
      const before = actionOf(start);
      const after = actionOf(params);
      return (
        moved ||
        inputTypes(before).join(',') !== inputTypes(after).join(',') ||
        norm(before.return_type) !== norm(after.return_type)
      );
    }
    case 'view':
      return op === 'create' || (op === 'replace' && (moved || params.materialized !== start.materialized));
    default:
      return false;
  }
}

/** The create request that follows the drop of a re-created object (a view's replace becomes a create). */
export function recreateParams(kind: string, params: JsonObject): JsonObject {
  const action = actionOf(params);
  if (kind === 'view' && action.op === 'replace') return { ...params, action: { ...action, op: 'create' } };
  return params;
}

/**
 * The requests an extension edit stands for, made in place: another version is an update, another
 * schema a move, and nothing changed nothing at all. An extension is never renamed.
 */
export function extensionEdits(params: JsonObject, start: JsonObject): JsonObject[] {
  const action = actionOf(params);
  if (action.op !== 'create') return [params];
  if (params.name !== start.name) throw new Error('An installed extension cannot be renamed');
  const base = { schema: textOr(start.schema, ''), name: textOr(start.name, '') };
  const out: JsonObject[] = [];
  const version = typeof action.version === 'string' ? action.version.trim() : '';
  if (version !== '' && version !== textOr(actionOf(start).version, '').trim())
    out.push({ ...base, action: { op: 'update', version } });
  if (norm(params.schema) !== norm(start.schema))
    out.push({ ...base, action: { op: 'set_schema', new_schema: textOr(params.schema, '') } });
  return out;
}

/** Which object of its name a row is: a trigger or constraint by its table, a routine by its input argument types. */
export function objectIdentity(kind: string, item: JsonObject): ObjectIdentity {
  if (kind === 'trigger' && typeof item.table_name === 'string') return { table: item.table_name };
  if (kind === 'constraint' && typeof item.table === 'string') return { table: item.table };
  if ((kind === 'function' || kind === 'procedure') && Array.isArray(item.argument_types))
    return { arguments: routineSignature(item).join(',') };
  return {};
}

/** Whether a drop must remove dependents with CASCADE: automatic ones go with the object by themselves. */
export function needsCascade(dependencies: readonly ObjectDependency[]): boolean {
  return dependencies.some((d) => d.deptype !== 'a');
}

/** A built drop statement that also removes the dependents the user acknowledged. */
export function withCascade(statement: string): string {
  return /\bCASCADE\s*$/i.test(statement) ? statement : `${statement} CASCADE`;
}
