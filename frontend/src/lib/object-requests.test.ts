import { describe, expect, it } from 'vitest';
import type { JsonObject } from '../ipc/types/json';
import {
  buildTableRequest,
  checkExpression,
  defaultObjectParams,
  dropObjectParams,
  extensionEdits,
  MAX_BIGINT,
  needsRecreate,
  objectIdentity,
  readRoutineDefinition,
  readTriggerDefinition,
  recreateParams,
  splitTriggerEvents,
  toRequestColumn,
  withCascade,
  type DesignerRow,
} from './object-requests';

const create = (kind: string, item: JsonObject = { schema: 'app', name: '' }) =>
  defaultObjectParams(kind, item, 'create');

describe('defaultObjectParams in create mode', () => {
  it.each<[string, JsonObject, JsonObject]>([
    [
      'sequence',
      { schema: 'app', name: '' },
      {
        schema: 'app',
        name: '',
        action: { op: 'create', increment: '1', min_value: '1', max_value: MAX_BIGINT, start: '1', cycle: false },
      },
    ],
    ['enum', { schema: 'app', name: '' }, { schema: 'app', name: '', action: { op: 'create', labels: [] } }],
    ['extension', { schema: 'app', name: '' }, { schema: 'app', name: '', action: { op: 'create', version: null } }],
    [
      'index',
      { schema: 'app', name: '', table: 'film' },
      {
        schema: 'app',
        table: 'film',
        name: '',
        action: { op: 'create', unique: false, method: '', columns: [], predicate: null },
      },
    ],
    [
      'constraint',
      { schema: 'app', name: '' },
      { schema: 'app', table: '', name: '', action: { op: 'check', expression: '' } },
    ],
    [
      'procedure',
      { schema: 'app', name: '' },
      {
        schema: 'app',
        name: '',
        is_procedure: true,
        action: {
          op: 'create_or_replace',
          args: [],
          return_type: null,
          language: 'plpgsql',
          body: '',
          volatility: null,
          strict: false,
        },
      },
    ],
    [
      'trigger',
      { schema: 'app', name: '', table_name: 'film' },
      {
        schema: 'app',
        name: '',
        action: {
          op: 'create',
          table: 'film',
          timing: 'BEFORE',
          events: ['INSERT'],
          orientation: 'ROW',
          function_schema: 'app',
          function_name: '',
          function_args: [],
          when: null,
        },
      },
    ],
    [
      'view',
      { schema: 'app', name: '' },
      { schema: 'app', name: '', materialized: false, action: { op: 'create', definition: '' } },
    ],
    ['table', { schema: 'app', name: '' }, { schema: 'app', name: '', action: { op: 'create', columns: [] } }],
  ])('%s', (kind, item, expected) => {
    expect(create(kind, item)).toEqual(expected);
  });

  it('reads only the schema (and table) of a record it is given', () => {
    const item = { schema: 'app', name: 'old_idx', table: 'film', is_unique: true, columns: ['a'], method: 'hash' };
    expect(create('index', item).name).toBe('');
    expect(create('index', item).action).toEqual({
      op: 'create',
      unique: false,
      method: '',
      columns: [],
      predicate: null,
    });
  });

  it('creates a role with the default attributes and no limit', () => {
    const p = create('role', { schema: 'public', name: '' });
    expect(p.action).toMatchObject({ op: 'create', inherit: true, login: false, connection_limit: -1, members: [] });
  });
});

describe('defaultObjectParams in edit mode', () => {
  it('alters a sequence in place, missing values falling back to the create defaults', () => {
    expect(defaultObjectParams('sequence', { schema: 'app', name: 's', increment: '5', cycle: true }, 'edit')).toEqual({
      schema: 'app',
      name: 's',
      action: { op: 'alter', increment: '5', min_value: '1', max_value: MAX_BIGINT, start: '1', cycle: true },
    });
  });

  it.each<[string, string[]]>([
    ['INSERT OR UPDATE OR DELETE', ['INSERT', 'UPDATE', 'DELETE']],
    ['INSERT,UPDATE', ['INSERT', 'UPDATE']],
    ['INSERT|UPDATE', ['INSERT', 'UPDATE']],
    ['insert or update', ['insert', 'update']],
    ['UPDATE', ['UPDATE']],
  ])('trigger events %s', (text, events) => {
    expect(splitTriggerEvents(text)).toEqual(events);
  });

  it('opens a trigger with its table, function, arguments and WHEN condition', () => {
    const item = {
      name: 'trg',
      schema: 'fns',
      table_schema: 'app',
      table_name: 'film',
      event_manipulation: 'INSERT OR UPDATE',
      action_timing: 'AFTER',
      action_orientation: 'row',
      action_statement:
        "CREATE TRIGGER trg AFTER INSERT OR UPDATE ON app.film FOR EACH ROW WHEN ((new.rate > (0)::numeric)) EXECUTE FUNCTION fns.\"Log it\"('a, b', 'c')",
    };
    expect(defaultObjectParams('trigger', item, 'edit')).toEqual({
      schema: 'app',
      name: 'trg',
      action: {
        op: 'create',
        table: 'film',
        timing: 'AFTER',
        events: ['INSERT', 'UPDATE'],
        orientation: 'ROW',
        function_schema: 'fns',
        function_name: 'Log it',
        function_args: ["'a, b'", "'c'"],
        when: '(new.rate > (0)::numeric)',
      },
    });
  });

  it.each<[string, string, JsonObject]>([
    ['CHECK', 'CHECK ((rate >= (0)::numeric))', { op: 'check', expression: '(rate >= (0)::numeric)' }],
    ['CHECK', 'CHECK (length(title) > 0) NOT VALID', { op: 'check', expression: 'length(title) > 0' }],
    ['EXCLUSION', 'EXCLUDE USING gist (c WITH &&)', { op: 'check', expression: 'EXCLUDE USING gist (c WITH &&)' }],
    ['UNIQUE', 'UNIQUE (a, b)', { op: 'unique', columns: ['a', 'b'] }],
  ])('a %s constraint opens as its definition', (contype, definition, action) => {
    const item = { schema: 'app', name: 'c', table: 'film', contype, definition, columns: ['a', 'b'] };
    expect(defaultObjectParams('constraint', item, 'edit')).toEqual({
      schema: 'app',
      table: 'film',
      name: 'c',
      action,
    });
  });

  it('opens an index with its columns, method and predicate', () => {
    const item = {
      schema: 'app',
      name: 'i',
      table: 'film',
      is_unique: true,
      method: 'btree',
      columns: ['title'],
      definition: 'CREATE UNIQUE INDEX i ON app.film USING btree (title) WHERE (rate > (1)::numeric)',
    };
    expect(defaultObjectParams('index', item, 'edit').action).toEqual({
      op: 'create',
      unique: true,
      method: 'btree',
      columns: ['title'],
      predicate: '(rate > (1)::numeric)',
    });
  });

  const source = [
    'CREATE OR REPLACE FUNCTION app.add(integer, text, OUT total integer)',
    ' RETURNS integer',
    ' LANGUAGE plpgsql',
    ' STABLE STRICT',
    'AS $function$',
    'BEGIN total := $1; END;',
    '$function$',
    '',
  ].join('\n');

  it('opens a function with its arguments, return type, body, volatility and strictness', () => {
    const item = {
      schema: 'app',
      name: 'add',
      return_type: 'integer',
      argument_types: ['integer', 'text', 'integer'],
      argument_names: [],
      argument_modes: ['i', 'i', 'o'],
      language: 'plpgsql',
      source,
      kind: 'f',
    };
    expect(defaultObjectParams('function', item, 'edit')).toEqual({
      schema: 'app',
      name: 'add',
      is_procedure: false,
      action: {
        op: 'create_or_replace',
        args: [
          { mode: 'in', name: '', type: 'integer' },
          { mode: 'in', name: '', type: 'text' },
          { mode: 'out', name: '', type: 'integer' },
        ],
        return_type: 'integer',
        language: 'plpgsql',
        body: 'BEGIN total := $1; END;',
        volatility: 'STABLE',
        strict: true,
      },
    });
  });

  it('leaves RETURNS TABLE columns to the return type', () => {
    const item = {
      schema: 'app',
      name: 'f',
      argument_types: ['integer', 'text'],
      argument_names: ['p', 'title'],
      argument_modes: ['i', 't'],
      source:
        'CREATE OR REPLACE FUNCTION app.f(p integer)\n RETURNS TABLE(title text)\n LANGUAGE sql\nAS $$ select 1 $$',
    };
    const action = defaultObjectParams('function', item, 'edit').action as JsonObject;
    expect(action.args).toEqual([{ mode: 'in', name: 'p', type: 'integer' }]);
    expect(action.return_type).toBe('TABLE(title text)');
    expect(action.volatility).toBeNull();
    expect(action.strict).toBe(false);
  });

  it('reads a body with another dollar tag and a SQL-standard body', () => {
    expect(readRoutineDefinition('CREATE FUNCTION f()\n RETURNS int\nAS $x$select $$ $x$').body).toBe('select $$ ');
    expect(
      readRoutineDefinition('CREATE FUNCTION f()\n RETURNS int\n LANGUAGE sql\nBEGIN ATOMIC\n SELECT 1;\nEND').body,
    ).toBe('BEGIN ATOMIC\n SELECT 1;\nEND');
  });

  it('reads a trigger call without arguments', () => {
    expect(
      readTriggerDefinition('CREATE TRIGGER t BEFORE UPDATE ON a.b FOR EACH ROW EXECUTE FUNCTION last_updated()'),
    ).toEqual({
      functionName: 'last_updated',
      functionArgs: [],
      when: null,
    });
  });

  it.each<[string, string]>([
    ['CHECK ((a > 0))', '(a > 0)'],
    ['CHECK (a > 0)', 'a > 0'],
    ["CHECK ((name <> ')'::text))", "(name <> ')'::text)"],
    ['a > 0', 'a > 0'],
  ])('checkExpression(%s)', (definition, expression) => {
    expect(checkExpression(definition)).toBe(expression);
  });

  it('opens a role from its record', () => {
    const p = defaultObjectParams(
      'role',
      { name: 'r', can_login: true, create_db: true, bypass_rls: true, valid_until: null, inherit: false },
      'edit',
    );
    expect(p.action).toMatchObject({
      op: 'edit',
      login: true,
      createdb: true,
      bypassrls: true,
      inherit: false,
      connection_limit: -1,
      valid_until: '',
      password: '',
    });
  });
});

describe('dropObjectParams', () => {
  it.each<[string, JsonObject, JsonObject]>([
    ['sequence', { schema: 'app', name: 's' }, { schema: 'app', name: 's', action: { op: 'drop' } }],
    ['enum', { schema: 'app', name: 'e' }, { schema: 'app', name: 'e', action: { op: 'drop' } }],
    [
      'trigger',
      { schema: 'fns', table_schema: 'app', name: 't', table_name: 'film' },
      { schema: 'app', name: 't', action: { op: 'drop', table: 'film' } },
    ],
    [
      'index',
      { schema: 'app', name: 'i', table: 'film' },
      { schema: 'app', table: 'film', name: 'i', action: { op: 'drop' } },
    ],
    ['constraint', { schema: 'app', name: 'c' }, { schema: 'app', table: '', name: 'c', action: { op: 'drop' } }],
    [
      'procedure',
      { schema: 'app', name: 'p', argument_types: ['integer', 'text'], argument_modes: [] },
      { schema: 'app', name: 'p', is_procedure: true, action: { op: 'drop', arg_types: ['integer', 'text'] } },
    ],
    [
      // The signature the server knows the routine by: input arguments only.
      'function',
      { schema: 'app', name: 'f', argument_types: ['integer', 'integer', 'integer'], argument_modes: ['i', 'b', 'o'] },
      { schema: 'app', name: 'f', is_procedure: false, action: { op: 'drop', arg_types: ['integer', 'integer'] } },
    ],
    [
      'function',
      { schema: 'app', name: 'g' },
      { schema: 'app', name: 'g', is_procedure: false, action: { op: 'drop', arg_types: [] } },
    ],
    [
      'view',
      { schema: 'app', name: 'v', materialized: true },
      { schema: 'app', name: 'v', materialized: true, action: { op: 'drop' } },
    ],
  ])('%s', (kind, item, expected) => {
    expect(dropObjectParams(kind, item)).toEqual(expected);
  });
});

describe('edits the server cannot make in place', () => {
  const fn = (name: string, types: string[], returns: string | null): JsonObject => ({
    schema: 'app',
    name,
    is_procedure: false,
    action: {
      op: 'create_or_replace',
      args: types.map((type) => ({ mode: 'in', name: '', type })),
      return_type: returns,
      language: 'sql',
      body: 'select 1',
      strict: false,
    },
  });
  const start = fn('f', ['integer'], 'integer');
  it.each<[string, string, JsonObject, JsonObject, boolean]>([
    ['an index', 'index', { action: { op: 'create' } }, {}, true],
    ['a check', 'constraint', { action: { op: 'check' } }, {}, true],
    ['a trigger', 'trigger', { action: { op: 'create' } }, {}, true],
    ['a trigger enable', 'trigger', { action: { op: 'enable' } }, {}, false],
    ['enum labels', 'enum', { action: { op: 'create' } }, {}, true],
    ['an enum value added', 'enum', { action: { op: 'add_value' } }, {}, false],
    ['a sequence altered', 'sequence', { action: { op: 'alter' } }, {}, false],
    [
      'a new body',
      'function',
      { ...start, action: { ...(start.action as JsonObject), body: 'select 2' } },
      start,
      false,
    ],
    ['a new argument type', 'function', fn('f', ['bigint'], 'integer'), start, true],
    ['a new return type', 'function', fn('f', ['integer'], 'text'), start, true],
    ['a renamed function', 'function', fn('g', ['integer'], 'integer'), start, true],
    [
      'a replaced view',
      'view',
      { name: 'v', materialized: false, action: { op: 'replace' } },
      { name: 'v', materialized: false },
      false,
    ],
    [
      'a view made materialized',
      'view',
      { name: 'v', materialized: true, action: { op: 'replace' } },
      { name: 'v', materialized: false },
      true,
    ],
  ])('%s', (_label, kind, params, opened, expected) => {
    expect(needsRecreate(kind, params, opened)).toBe(expected);
  });

  it('creates the view that replaces a dropped one', () => {
    expect(recreateParams('view', { action: { op: 'replace', definition: 'select 1' } })).toEqual({
      action: { op: 'create', definition: 'select 1' },
    });
  });

  it('adds CASCADE once', () => {
    expect(withCascade('DROP TYPE "a"."b"')).toBe('DROP TYPE "a"."b" CASCADE');
    expect(withCascade('DROP TYPE x CASCADE')).toBe('DROP TYPE x CASCADE');
  });
});

describe('toRequestColumn', () => {
  const row = (over: Partial<DesignerRow>): DesignerRow => ({
    name: 'id',
    type: 'int8',
    nullable: false,
    default: null,
    is_pk: true,
    ...over,
  });
  it.each<[string, DesignerRow, string, string, JsonObject]>([
    [
      'int8 auto-increment on create',
      row({ auto_increment: true }),
      'create',
      'postgresql',
      { name: 'id', type: 'bigserial', nullable: false, default: null, is_pk: true },
    ],
    [
      'the same row on edit',
      row({ auto_increment: true }),
      'edit',
      'postgresql',
      { name: 'id', type: 'int8', nullable: false, default: null, is_pk: true },
    ],
    [
      'INTEGER auto-increment',
      row({ type: ' INTEGER ', auto_increment: true }),
      'create',
      'postgresql',
      { name: 'id', type: 'serial', nullable: false, default: null, is_pk: true },
    ],
    [
      'smallint auto-increment',
      row({ type: 'int2', auto_increment: true }),
      'create',
      'postgresql',
      { name: 'id', type: 'smallserial', nullable: false, default: null, is_pk: true },
    ],
    [
      'params in parentheses',
      row({ type: 'numeric', params: ' 10,2 ', is_pk: false, unique: true }),
      'create',
      'postgresql',
      { name: 'id', type: 'numeric(10,2)', nullable: false, default: null, is_pk: false, unique: true },
    ],
    [
      'SQLite keeps its type',
      row({ type: 'integer', auto_increment: true }),
      'create',
      'sqlite',
      { name: 'id', type: 'integer', nullable: false, default: null, is_pk: true, auto_increment: true },
    ],
  ])('%s', (_label, r, op, engine, expected) => {
    expect(toRequestColumn(r, op, engine)).toEqual(expected);
  });

  it('buildTableRequest keeps the action keys, converts columns, and sends keys on create only', () => {
    const rows = [row({ auto_increment: true })];
    const params = {
      schema: 'app',
      name: 't',
      action: { op: 'edit', columns: rows as unknown as JsonObject[], old_columns: [], rls: 'enable' },
    };
    const fks = [{ columns: ['a'] }];
    expect(buildTableRequest(params, 'create', fks, 'postgresql')).toEqual({
      schema: 'app',
      name: 't',
      action: {
        op: 'create',
        columns: [{ name: 'id', type: 'bigserial', nullable: false, default: null, is_pk: true }],
        old_columns: [],
        rls: 'enable',
        foreign_keys: [{ columns: ['a'] }],
      },
    });
    const edit = buildTableRequest(params, 'edit', fks, 'postgresql');
    expect((edit.action as JsonObject).foreign_keys).toBeUndefined();
  });
});

describe('extensionEdits', () => {
  const opened = { schema: 'ext', name: 'hstore', action: { op: 'create', version: '1.7' } };
  it.each<[string, JsonObject, JsonObject[]]>([
    ['nothing changed', opened, []],
    ['a blank version', { ...opened, action: { op: 'create', version: ' ' } }, []],
    [
      'another version',
      { ...opened, action: { op: 'create', version: '1.8' } },
      [{ schema: 'ext', name: 'hstore', action: { op: 'update', version: '1.8' } }],
    ],
    [
      'another schema',
      { ...opened, schema: 'public' },
      [{ schema: 'ext', name: 'hstore', action: { op: 'set_schema', new_schema: 'public' } }],
    ],
    [
      'set schema chosen',
      { schema: 'ext', name: 'hstore', action: { op: 'set_schema', new_schema: 'x' } },
      [{ schema: 'ext', name: 'hstore', action: { op: 'set_schema', new_schema: 'x' } }],
    ],
  ])('%s', (_label, params, expected) => {
    expect(extensionEdits(params, opened)).toEqual(expected);
    expect(needsRecreate('extension', params, opened)).toBe(false);
  });

  it('refuses a rename', () => {
    expect(() => extensionEdits({ ...opened, name: 'other' }, opened)).toThrow(
      'An installed extension cannot be renamed',
    );
  });
});

describe('objectIdentity', () => {
  it.each<[string, JsonObject, JsonObject]>([
    ['trigger', { name: 't', table_name: 'film' }, { table: 'film' }],
    ['constraint', { name: 'c', table: 'film' }, { table: 'film' }],
    [
      'function',
      { name: 'f', argument_types: ['integer', 'text', 'numeric'], argument_modes: ['in', 'out', 'inout'] },
      { arguments: 'integer,numeric' },
    ],
    ['procedure', { name: 'p', argument_types: [] }, { arguments: '' }],
    ['sequence', { name: 's' }, {}],
  ])('%s', (kind, item, expected) => {
    expect(objectIdentity(kind, item)).toEqual(expected);
  });
});
