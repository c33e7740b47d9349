import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { resetViewerStores, tabs, tree } from '../../../test/viewer';
import { needsCascade } from '../../../lib/object-requests';
import { AvailableExtensions } from './AvailableExtensions';
import { DependenciesDialog } from './DependenciesDialog';
import { ObjectDetails } from './ObjectDetails';
import { kindPlural, objectDisplayName, objectItemKey, objectKind, type ObjectItem } from './object-kinds';
import { ObjectsView } from './ObjectsView';
import { SqlSourceView } from './SqlSourceView';

const routine = (name: string, types: string[], modes: string[] = [], kind = 'f'): ObjectItem => ({
  name,
  schema: 'public',
  return_type: 'integer',
  argument_types: types,
  argument_names: types.map((_, i) => `a${i}`),
  argument_modes: modes,
  language: 'sql',
  source: 'SELECT 1',
  kind,
});

/** One database's public schema in the viewer, on a server without TimescaleDB that answers `answers`. */
function showPublicSchema(answers: Parameters<typeof installFakeTransport>[0]): FakeTransport {
  resetViewerStores();
  tree().populate(['db'], ['public'], []);
  tree().setCurrentSchema('public');
  return installFakeTransport({
    get_hypertables: { available: false, reason: 'TimescaleDB extension is not installed', items: [] },
    ...answers,
  });
}

describe('row names and keys', () => {
  const cases: { name: string; item: ObjectItem; display: string; key: string }[] = [
    { name: 'no arguments', item: routine('f', []), display: 'f', key: 'f()' },
    { name: 'overload', item: routine('f', ['integer', 'text']), display: 'f(integer, text)', key: 'f(integer,text)' },
    {
      name: 'output arguments are not in the signature',
      item: routine('g', ['integer', 'text', 'numeric'], ['in', 'out', 'inout']),
      display: 'g(integer, numeric)',
      key: 'g(integer,numeric)',
    },
    {
      name: 'a table function keeps only its inputs',
      item: routine('t', ['text', 'bigint'], ['in', 'table']),
      display: 't(text)',
      key: 't(text)',
    },
    { name: 'record without argument types', item: { name: 'idx', schema: 'public' }, display: 'idx', key: 'idx' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(objectDisplayName(c.item)).toBe(c.display);
      expect(objectItemKey(c.item)).toBe(c.key);
    });
  }

  it('plurals of the empty-list texts', () => {
    expect(kindPlural(objectKind('indexes'))).toBe('indexes');
    expect(kindPlural(objectKind('constraints'))).toBe('constraints');
    expect(kindPlural(objectKind('hypertables'))).toBe('hypertables');
    expect(kindPlural(objectKind('functions'))).toBe('functions');
  });
});

describe('SqlSourceView', () => {
  it('shows 60 of 61 lines until asked for all, and collapses again', async () => {
    const source = Array.from({ length: 61 }, (_, i) => `SELECT ${i + 1};`).join('\n');
    render(<SqlSourceView source={source} />);
    const rows = () => screen.getByTestId('sql-source').querySelectorAll('tr');
    expect(rows()).toHaveLength(60);
    await userEvent.click(screen.getByRole('button', { name: 'Show all 61 lines…' }));
    expect(rows()).toHaveLength(61);
    expect(rows()[60]?.querySelector('td')?.textContent).toBe('61');
    await userEvent.click(screen.getByRole('button', { name: 'Collapse' }));
    expect(rows()).toHaveLength(60);
  });

  it('colours by kind and shows a blank line as one blank', () => {
    render(<SqlSourceView source={'select x::int4 -- c\n   \nv := 1'} />);
    const view = screen.getByTestId('sql-source');
    expect(view.querySelector('.kv-sql--keyword')?.textContent).toBe('select');
    expect(view.querySelector('.kv-sql--type')?.textContent).toBe('int4');
    expect(view.querySelector('.kv-sql--comment')?.textContent).toBe('-- c');
    expect(view.querySelectorAll('tr')[1]?.querySelectorAll('td')[1]?.textContent).toBe(' ');
    expect([...view.querySelectorAll('.kv-sql--operator')].map((e) => e.textContent)).toEqual(['::', ':=']);
  });
});

describe('ObjectDetails', () => {
  it('trigger status: O enabled, D disabled, any other letter as it is', () => {
    const trigger = (enabled: string) => ({
      name: 't',
      schema: 'public',
      table_schema: 'public',
      table_name: 'film',
      event_manipulation: 'UPDATE',
      action_timing: 'BEFORE',
      action_orientation: 'ROW',
      action_statement: 'CREATE TRIGGER t',
      enabled,
    });
    for (const [letter, shown] of [
      ['O', 'Enabled'],
      ['D', 'Disabled'],
      ['R', 'R'],
    ]) {
      const { unmount } = render(<ObjectDetails connectionId="c1" kind="triggers" item={trigger(letter ?? '')} />);
      expect(screen.getByText(shown ?? '', { exact: true })).toBeTruthy();
      unmount();
    }
  });

  it('a routine without named arguments has no Arguments section; a procedure says so', () => {
    render(<ObjectDetails connectionId="c1" kind="procedures" item={{ ...routine('p', []), kind: 'p' }} />);
    expect(screen.queryByText('Arguments')).toBeNull();
    expect(screen.getByText('Procedure')).toBeTruthy();
  });

  it('a sequence the user may not read shows its current value as unknown', () => {
    const item = {
      name: 's',
      schema: 'public',
      start_value: '1',
      min_value: '1',
      max_value: '9',
      increment: '1',
      current_value: null,
      cycle: false,
    };
    render(<ObjectDetails connectionId="c1" kind="sequences" item={item} />);
    expect(screen.getByText('unknown')).toBeTruthy();
  });
});

describe('DependenciesDialog', () => {
  it('Proceed waits for the box, which starts unticked every time', async () => {
    const deps = [{ deptype: 'n', class: 'pg_class', name: 'v', schema: 'public' }];
    const { rerender } = render(
      <DependenciesDialog open dependencies={deps} onProceed={() => {}} onCancel={() => {}} />,
    );
    const proceed = () => screen.getByRole('button', { name: 'Proceed' });
    expect(proceed()).toHaveProperty('disabled', true);
    await userEvent.click(screen.getByRole('checkbox', { name: 'I understand these will be dropped.' }));
    expect(proceed()).toHaveProperty('disabled', false);
    rerender(<DependenciesDialog open={false} dependencies={deps} onProceed={() => {}} onCancel={() => {}} />);
    rerender(<DependenciesDialog open dependencies={deps} onProceed={() => {}} onCancel={() => {}} />);
    expect(proceed()).toHaveProperty('disabled', true);
  });

  it('without dependents it is safe to drop', () => {
    render(<DependenciesDialog open dependencies={[]} onProceed={() => {}} onCancel={() => {}} />);
    expect(screen.getByText('No dependencies — safe to drop.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Proceed' })).toHaveProperty('disabled', false);
  });
});

describe('ObjectsView', () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = showPublicSchema({
      get_functions: [routine('f', ['integer']), routine('f', ['text']), routine('p', [], [], 'p')],
      get_roles: rejectWith('Connection not found'),
    });
  });
  afterEach(() => resetTransport());

  it('lists overloads as two rows, procedures apart, and a failed load with a retry', async () => {
    render(<ObjectsView connectionId="c1" />);
    const list = await screen.findByRole('list', { name: 'Functions' });
    expect(
      within(list)
        .getAllByRole('listitem')
        .map((li) => li.querySelector('.kv-table-row__name')?.textContent),
    ).toEqual(['f(integer)', 'f(text)']);
    expect(fake.callsOf('get_functions')[0]?.args).toEqual({ connectionId: 'c1', schema: 'public' });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toHaveLength(9);

    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Object type' }), 'procedures');
    const procedures = await screen.findByRole('list', { name: 'Procedures' });
    expect(
      within(procedures)
        .getAllByRole('listitem')
        .map((li) => li.querySelector('.kv-table-row__name')?.textContent),
    ).toEqual(['p']);

    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Object type' }), 'roles');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Connection not found');
    fake.answer({ get_roles: [{ name: 'reader', memberships: [] }] });
    await userEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('reader')).toBeTruthy();
  });

  it('a new current schema reloads the list; a row opens its tab', async () => {
    render(<ObjectsView connectionId="c1" />);
    await screen.findByRole('list', { name: 'Functions' });
    act(() => tree().setCurrentSchema('other'));
    await waitFor(() =>
      expect(fake.callsOf('get_functions').at(-1)?.args).toEqual({ connectionId: 'c1', schema: 'other' }),
    );
    await userEvent.click(await screen.findByText('f(text)'));
    const tab = tabs().tabs[0];
    expect(tab?.tabType).toBe('object');
    expect(tab?.objectType).toBe('functions');
    expect(tab?.table).toBe('f');
  });
});

describe('the designer entries of the Objects view', () => {
  beforeEach(() => {
    showPublicSchema({
      get_functions: [routine('f', ['integer'])],
      get_roles: [{ name: 'reader', memberships: [] }],
    });
  });
  afterEach(() => resetTransport());

  const menuOf = async (name: string) => {
    const row = (await screen.findByText(name)).closest('li') as HTMLElement;
    await userEvent.click(within(row).getByRole('button', { name: 'actions' }));
    return screen.getAllByRole('menuitem').map((i) => i.textContent);
  };

  it('a kind with a form has Create…, Edit…, Drop… and a create button; roles have them but no DDL to copy', async () => {
    render(<ObjectsView connectionId="c1" />);
    expect(await menuOf('f(integer)')).toEqual(['Create…', 'Edit…', 'Drop…', 'Copy DDL', 'Dependencies']);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Edit…' }));
    expect(tabs().tabs[0]?.form).toMatchObject({
      kind: 'function',
      mode: 'edit',
      title: 'Edit function',
      description: 'Edit f',
      original: { drop: { action: { op: 'drop', arg_types: ['integer'] } } },
    });
    expect(screen.getByRole('button', { name: 'Create function' })).toBeTruthy();

    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Object type' }), 'roles');
    expect(await menuOf('reader')).toEqual(['Create…', 'Edit…', 'Drop…', 'Dependencies']);
    expect(screen.getByRole('button', { name: 'Create role' })).toBeTruthy();
  });
});

describe('the Objects view names the one object of a row', () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = showPublicSchema({
      get_functions: [routine('f', ['integer']), routine('f', ['text', 'integer', 'numeric'], ['in', 'in', 'out'])],
      get_object_ddl: 'CREATE FUNCTION …',
      get_object_dependencies: [
        { deptype: 'n', class: 'pg_class', name: 'v', schema: 'public', label: 'view public.v' },
        { deptype: 'a', class: 'pg_trigger', name: 't', schema: 'public', label: 'trigger t on public.x' },
      ],
      build_object_ddl: ['DROP FUNCTION "public"."f"(text, integer)'],
    });
  });
  afterEach(() => resetTransport());

  const open = async (name: string, item: string) => {
    const row = (await screen.findByText(name)).closest('li') as HTMLElement;
    await userEvent.click(within(row).getByRole('button', { name: 'actions' }));
    await userEvent.click(screen.getByRole('menuitem', { name: item }));
  };

  it("Copy DDL, Dependencies and Drop… send the overload's input types", async () => {
    render(<ObjectsView connectionId="c1" />);
    await open('f(text, integer)', 'Copy DDL');
    await waitFor(() => expect(fake.callsOf('get_object_ddl')).toHaveLength(1));
    expect(fake.callsOf('get_object_ddl')[0]?.args).toEqual({
      connectionId: 'c1',
      schema: 'public',
      objectType: 'function',
      name: 'f',
      arguments: 'text,integer',
    });
    await open('f(integer)', 'Dependencies');
    await waitFor(() => expect(fake.callsOf('get_object_dependencies')).toHaveLength(1));
    expect(fake.callsOf('get_object_dependencies')[0]?.args).toMatchObject({ name: 'f', arguments: 'integer' });
    expect(await screen.findByText('view public.v')).toBeTruthy();
  });

  it.each([
    { item: 'Copy DDL', cmd: 'get_object_ddl', text: 'Copy DDL failed: no such function' },
    { item: 'Dependencies', cmd: 'get_object_dependencies', text: 'Dependencies failed: no such function' },
  ])('a failed $item says so, and its retry asks again for the same overload', async ({ item, cmd, text }) => {
    fake.answer({ [cmd]: rejectWith('no such function') });
    render(<ObjectsView connectionId="c1" />);
    await open('f(text, integer)', item);
    expect(await screen.findByText(text)).toBeTruthy();
    fake.answer({ get_object_dependencies: [], get_object_ddl: 'CREATE FUNCTION …' });
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(fake.callsOf(cmd)).toHaveLength(2));
    expect(fake.callsOf(cmd)[1]?.args).toEqual(fake.callsOf(cmd)[0]?.args);
    expect(fake.callsOf(cmd)[1]?.args).toMatchObject({ name: 'f', arguments: 'text,integer' });
    await waitFor(() => expect(screen.queryByText(text)).toBeNull());
  });
});

describe('automatic dependents', () => {
  it('are shown as going with the object, and alone need neither the box nor CASCADE', () => {
    const auto = [{ deptype: 'a', class: 'pg_class', name: 'i', schema: 'public', label: 'index public.i' }];
    render(<DependenciesDialog open dependencies={auto} onProceed={() => {}} onCancel={() => {}} />);
    expect(screen.getByText('No dependencies — safe to drop.')).toBeTruthy();
    expect(within(screen.getByRole('list', { name: 'Automatic dependents' })).getByText('index public.i')).toBeTruthy();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByRole('button', { name: 'Proceed' })).toHaveProperty('disabled', false);
    expect(needsCascade(auto)).toBe(false);
    expect(needsCascade([...auto, { deptype: 'n', class: 'pg_class', name: 'v', schema: null }])).toBe(true);
  });
});

describe('AvailableExtensions', () => {
  afterEach(() => resetTransport());

  it('lists what the server offers; a pick gives the name and the version, or null for none', async () => {
    const fake = installFakeTransport({
      get_available_extensions: [
        { name: 'hstore', schema: '', version: '1.8', comment: 'key/value' },
        { name: 'odd', schema: '', version: '', comment: null },
      ],
    });
    const picks: [string, string | null][] = [];
    render(<AvailableExtensions connectionId="c1" onPick={(name, version) => picks.push([name, version])} />);
    const field = await screen.findByRole('group', { name: 'Available' });
    const hstore = within(field).getByRole('button', { name: /^hstore/ });
    expect(hstore.textContent).toBe('hstore (1.8)');
    await userEvent.click(hstore);
    await userEvent.click(within(field).getByRole('button', { name: 'odd' }));
    expect(picks).toEqual([
      ['hstore', '1.8'],
      ['odd', null],
    ]);
    expect(fake.callsOf('get_available_extensions')).toEqual([
      { cmd: 'get_available_extensions', args: { connectionId: 'c1' } },
    ]);
  });

  it('a failed load shows no field', async () => {
    const fake = installFakeTransport({ get_available_extensions: rejectWith('Extensions are PostgreSQL-only') });
    render(<AvailableExtensions connectionId="c1" onPick={() => {}} />);
    await waitFor(() => expect(fake.callsOf('get_available_extensions')).toHaveLength(1));
    expect(screen.queryByRole('group', { name: 'Available' })).toBeNull();
  });
});
