// What an object form checks before it asks for any SQL: a name the server's rules accept, the
// fields a statement cannot do without, and keyword slots holding one of their words. A form with
// a problem shows it beside the field and builds nothing.
import type { JsonObject, JsonValue } from '../ipc/types/json';

export interface FormProblem {
  /** The params field the problem belongs to ("name", "table", "body", ...). */
  field: string;
  text: string;
}

const FORBIDDEN = [';', '--', '/*', "'", '"', '\\'];

/** The server's identifier rule, with its texts: not blank, none of the forbidden sequences. */
export function identifierProblem(name: string): string | null {
  if (name.trim() === '') return 'Name must not be empty';
  const found = FORBIDDEN.find((p) => name.includes(p));
  return found === undefined ? null : `Name contains forbidden character(s): ${found}`;
}

/** Argument names, languages and index methods are written bare: one plain SQL word each. */
export const SQL_WORD = /^[A-Za-z_][A-Za-z0-9_$]*$/;

export const TRIGGER_TIMINGS = ['BEFORE', 'AFTER', 'INSTEAD OF'] as const;
export const TRIGGER_EVENTS = ['INSERT', 'UPDATE', 'DELETE', 'TRUNCATE'] as const;
export const FK_ACTIONS = ['NO ACTION', 'RESTRICT', 'CASCADE', 'SET NULL', 'SET DEFAULT'] as const;
export const INDEX_METHODS = ['btree', 'hash', 'gist', 'gin', 'brin'] as const;
export const ROUTINE_LANGUAGES = ['plpgsql', 'sql', 'c'] as const;
export const ARG_MODES = ['in', 'out', 'inout', 'variadic'] as const;

const obj = (value: JsonValue | undefined): JsonObject =>
  value && typeof value === 'object' && !Array.isArray(value) ? value : {};
const str = (value: JsonValue | undefined): string => (typeof value === 'string' ? value : '');
const list = (value: JsonValue | undefined): JsonValue[] => (Array.isArray(value) ? value : []);

/** The problems of a request, in the order of the form's rows; none means it may be built. */
export function formProblems(kind: string, params: JsonObject): FormProblem[] {
  const out: FormProblem[] = [];
  const action = obj(params.action);
  const op = str(action.op);
  const need = (field: string, value: JsonValue | undefined, text: string) => {
    if (str(value).trim() === '') out.push({ field, text });
  };
  const ident = (field: string, value: JsonValue | undefined) => {
    const problem = identifierProblem(str(value));
    if (problem) out.push({ field, text: problem });
  };
  const oneOf = (field: string, value: JsonValue | undefined, words: readonly string[], what: string) => {
    const v = str(value);
    if (!words.includes(v)) out.push({ field, text: `${what} must be one of ${words.join(', ')}` });
  };

  if (kind !== 'role') ident('schema', params.schema);
  ident('name', params.name);

  switch (kind) {
    case 'enum':
      if (op === 'create') {
        if (list(action.labels).length === 0) out.push({ field: 'labels', text: 'Add at least one value' });
        else if (list(action.labels).some((l) => str(l).trim() === ''))
          out.push({ field: 'labels', text: 'Enum label must not be empty' });
      }
      if (op === 'rename_type') ident('new_name', action.new_name);
      if (op === 'add_value') need('value', action.value, 'Enum label must not be empty');
      if (op === 'rename_value') {
        need('from', action.from, 'Enum label must not be empty');
        need('to', action.to, 'Enum label must not be empty');
      }
      break;
    case 'extension':
      if (op === 'set_schema') ident('new_schema', action.new_schema);
      break;
    case 'view':
      if (op === 'create' || op === 'replace') need('definition', action.definition, 'Definition must not be empty');
      break;
    case 'index': {
      ident('table', params.table);
      const method = str(action.method);
      if (method !== '' && !SQL_WORD.test(method)) out.push({ field: 'method', text: 'Method must be one SQL word' });
      if (list(action.columns).length === 0) out.push({ field: 'columns', text: 'Choose at least one column' });
      break;
    }
    case 'constraint':
      ident('table', params.table);
      if (op === 'check') need('expression', action.expression, 'Expression must not be empty');
      if (op === 'unique' || op === 'primary_key' || op === 'foreign_key')
        if (list(action.columns).length === 0) out.push({ field: 'columns', text: 'Choose at least one column' });
      if (op === 'foreign_key') {
        if (str(action.ref_table).trim() === '') out.push({ field: 'ref_table', text: 'Choose the referenced table' });
        else if (list(action.ref_columns).length !== list(action.columns).length)
          out.push({ field: 'ref_columns', text: 'Choose as many referenced columns as columns' });
        if (action.on_delete !== undefined && action.on_delete !== null)
          oneOf('on_delete', action.on_delete, FK_ACTIONS, 'On delete');
        if (action.on_update !== undefined && action.on_update !== null)
          oneOf('on_update', action.on_update, FK_ACTIONS, 'On update');
      }
      break;
    case 'function':
    case 'procedure':
      if (op === 'create_or_replace') {
        list(action.args).forEach((a, i) => {
          const arg = obj(a);
          const name = str(arg.name);
          if (name !== '' && !SQL_WORD.test(name))
            out.push({ field: `args.${i}`, text: `Argument ${i + 1}: the name must be one SQL word` });
          else if (str(arg.type).trim() === '')
            out.push({ field: `args.${i}`, text: `Argument ${i + 1}: the type must not be empty` });
          else if (!(ARG_MODES as readonly string[]).includes(str(arg.mode)))
            out.push({ field: `args.${i}`, text: `Argument ${i + 1}: unknown mode` });
        });
        if (!SQL_WORD.test(str(action.language)))
          out.push({ field: 'language', text: 'Language must be one SQL word' });
        need('body', action.body, 'Body must not be empty');
      }
      break;
    case 'trigger':
      ident('table', action.table);
      if (op === 'create') {
        oneOf('timing', action.timing, TRIGGER_TIMINGS, 'Timing');
        const events = list(action.events);
        if (events.length === 0) out.push({ field: 'events', text: 'Choose at least one event' });
        else if (events.some((e) => !(TRIGGER_EVENTS as readonly string[]).includes(str(e))))
          out.push({ field: 'events', text: `Events must be among ${TRIGGER_EVENTS.join(', ')}` });
        if (str(action.function_name).trim() === '')
          out.push({ field: 'function_name', text: 'Choose the trigger function' });
      }
      break;
    default:
      break;
  }
  return out;
}
