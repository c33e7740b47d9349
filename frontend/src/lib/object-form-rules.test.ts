import { describe, expect, it } from 'vitest';
import type { JsonObject } from '../ipc/types/json';
import { formProblems, identifierProblem } from './object-form-rules';

describe('identifierProblem', () => {
  it.each<[string, string | null]>([
    ['film', null],
    ['Film Stats', null],
    ['', 'Name must not be empty'],
    ['   ', 'Name must not be empty'],
    ['a;b', 'Name contains forbidden character(s): ;'],
    ['a--b', 'Name contains forbidden character(s): --'],
    ['a/*b', 'Name contains forbidden character(s): /*'],
    ["o'brien", "Name contains forbidden character(s): '"],
    ['a"b', 'Name contains forbidden character(s): "'],
    ['a\\b', 'Name contains forbidden character(s): \\'],
    // The server looks for the sequences in this order, not by position.
    ["'x;", 'Name contains forbidden character(s): ;'],
  ])('%j', (name, problem) => {
    expect(identifierProblem(name)).toBe(problem);
  });
});

const fields = (kind: string, params: JsonObject) => formProblems(kind, params).map((p) => p.field);
const base = { schema: 'public', name: 'thing' };

describe('formProblems', () => {
  it.each<[string, string, JsonObject, string[]]>([
    ['a good sequence', 'sequence', { ...base, action: { op: 'create', cycle: false } }, []],
    ['an empty name', 'sequence', { ...base, name: ' ', action: { op: 'create' } }, ['name']],
    ['a bad schema', 'enum', { ...base, schema: 'a;b', action: { op: 'create', labels: ['x'] } }, ['schema']],
    ['an enum without values', 'enum', { ...base, action: { op: 'create', labels: [] } }, ['labels']],
    ['an empty enum value', 'enum', { ...base, action: { op: 'create', labels: ['a', ''] } }, ['labels']],
    ['an enum renamed to nothing', 'enum', { ...base, action: { op: 'rename_type', new_name: '' } }, ['new_name']],
    ['a view without a query', 'view', { ...base, action: { op: 'create', definition: '  ' } }, ['definition']],
    ['a refreshed view', 'view', { ...base, action: { op: 'refresh' } }, []],
    [
      'an index without table or columns',
      'index',
      { ...base, table: '', action: { op: 'create', method: '', columns: [] } },
      ['table', 'columns'],
    ],
    [
      'an index method that is not one word',
      'index',
      { ...base, table: 't', action: { op: 'create', method: 'btree; drop', columns: ['a'] } },
      ['method'],
    ],
    ['an empty CHECK', 'constraint', { ...base, table: 't', action: { op: 'check', expression: '' } }, ['expression']],
    [
      'a foreign key with an unknown action',
      'constraint',
      {
        ...base,
        table: 't',
        action: {
          op: 'foreign_key',
          columns: ['a'],
          ref_schema: 'public',
          ref_table: 'u',
          ref_columns: ['id'],
          on_delete: 'CASCADE; DROP TABLE x',
        },
      },
      ['on_delete'],
    ],
    [
      'a foreign key with too few referenced columns',
      'constraint',
      {
        ...base,
        table: 't',
        action: { op: 'foreign_key', columns: ['a', 'b'], ref_schema: 'public', ref_table: 'u', ref_columns: ['id'] },
      },
      ['ref_columns'],
    ],
    [
      'a function with an empty body',
      'function',
      { ...base, action: { op: 'create_or_replace', args: [], language: 'plpgsql', body: ' ' } },
      ['body'],
    ],
    [
      'a function argument whose name is not one word',
      'function',
      {
        ...base,
        action: {
          op: 'create_or_replace',
          args: [{ mode: 'in', name: 'a b', type: 'int' }],
          language: 'sql',
          body: 'select 1',
        },
      },
      ['args.0'],
    ],
    [
      'a function argument without a type',
      'procedure',
      {
        ...base,
        action: { op: 'create_or_replace', args: [{ mode: 'in', name: '', type: '' }], language: 'sql', body: 'x' },
      },
      ['args.0'],
    ],
    [
      'a language that is not one word',
      'function',
      { ...base, action: { op: 'create_or_replace', args: [], language: 'sql cost 1', body: 'x' } },
      ['language'],
    ],
    ['a routine drop', 'function', { ...base, action: { op: 'drop', arg_types: [] } }, []],
    [
      'a trigger with a bad timing and no events',
      'trigger',
      {
        ...base,
        action: { op: 'create', table: 'film', timing: 'SOMETIMES', events: [], function_name: 'f' },
      },
      ['timing', 'events'],
    ],
    [
      'a trigger with an unknown event and no function',
      'trigger',
      { ...base, action: { op: 'create', table: 'film', timing: 'AFTER', events: ['SELECT'], function_name: '' } },
      ['events', 'function_name'],
    ],
    ['a trigger enabled on no table', 'trigger', { ...base, action: { op: 'enable', table: '' } }, ['table']],
    ['a role has no schema to check', 'role', { schema: '', name: 'r', action: { op: 'create' } }, []],
  ])('%s', (_label, kind, params, expected) => {
    expect(fields(kind, params)).toEqual(expected);
  });
});
