import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { resetViewerStores, tree } from '../../../test/viewer';
import { SchemaMenu } from './SchemaMenu';

let fake: FakeTransport;
let refreshed = 0;
const relations = [{ deptype: 'n', class: 'pg_class: r', name: 'orders' }];

function start(answers: Record<string, unknown>, schema: string | null = 'Sales') {
  fake = installFakeTransport({ create_schema: null, rename_schema: null, drop_schema: null, ...answers });
  render(<SchemaMenu connectionId="c1" schema={schema} onRefresh={() => (refreshed += 1)} />);
}
const dialog = (name: string) => screen.getByRole('dialog', { name });
async function menuEntry(entry: string) {
  await userEvent.click(screen.getByRole('button', { name: 'Schema menu' }));
  await userEvent.click(screen.getByRole('menuitem', { name: entry }));
}

beforeEach(() => {
  resetViewerStores();
  refreshed = 0;
  tree().populate([], ['public', 'Sales'], []);
  tree().setCurrentSchema('Sales');
});
afterEach(resetTransport);

describe('SchemaMenu', () => {
  it('without a current schema offers only "New schema"', () => {
    start({}, null);
    expect(screen.getByRole('button', { name: 'New schema' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Schema menu' })).toBeNull();
  });

  it('creates with the name as typed, shows a refusal in the dialog and keeps it open', async () => {
    start({ create_schema: rejectWith('Schema CRUD is PostgreSQL-only') });
    await userEvent.click(screen.getByRole('button', { name: 'New schema' }));
    expect(dialog('New Schema').textContent).toContain('Create a new schema in the current database.');
    await userEvent.type(screen.getByPlaceholderText('Schema name'), ' Mixed Case ');
    await userEvent.click(screen.getByRole('button', { name: 'Create' }));
    expect(await screen.findByText('Schema CRUD is PostgreSQL-only')).toBeTruthy();
    expect(fake.callsOf('create_schema').map((c) => c.args)).toEqual([{ connectionId: 'c1', name: ' Mixed Case ' }]);
    expect(refreshed).toBe(0);

    fake.answer({ create_schema: null });
    await userEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'New Schema' })).toBeNull());
    expect(refreshed).toBe(1);
  });

  it('renames the current schema and follows it to the new name', async () => {
    start({});
    await menuEntry('Rename');
    expect(dialog('Rename Sales').textContent).toContain('Enter the new name for this schema.');
    await userEvent.type(screen.getByPlaceholderText('New name'), 'Revenue{Enter}');
    await waitFor(() => expect(refreshed).toBe(1));
    expect(fake.callsOf('rename_schema').map((c) => c.args)).toEqual([
      { connectionId: 'c1', oldName: 'Sales', newName: 'Revenue' },
    ]);
    expect(tree().currentSchema).toBe('Revenue');
  });

  // The typed confirmation must be the exact name before a CASCADE drop; an empty schema needs none.
  const drops: { name: string; deps: typeof relations; typed: string | null; sent: boolean | null }[] = [
    { name: 'relations, exact name', deps: relations, typed: 'Sales', sent: true },
    { name: 'relations, other case', deps: relations, typed: 'sales', sent: null },
    { name: 'relations, blank around', deps: relations, typed: ' Sales', sent: null },
    { name: 'relations, nothing typed', deps: relations, typed: '', sent: null },
    { name: 'no relations', deps: [], typed: null, sent: false },
  ];
  for (const c of drops) {
    it(`drop: ${c.name}`, async () => {
      start({ get_object_dependencies: c.deps });
      await menuEntry('Drop');
      const confirm = await screen.findByRole('dialog', { name: 'Drop Schema: Sales' });
      expect(screen.getByRole('dialog', { name: 'Dependencies' })).toBeTruthy();
      expect(fake.callsOf('get_object_dependencies').map((x) => x.args)).toEqual([
        { connectionId: 'c1', schema: 'Sales', objectType: 'schema', name: 'Sales' },
      ]);
      expect(confirm.textContent).toContain(
        c.typed === null
          ? 'No dependencies — drop this empty schema?'
          : 'Type the schema name to confirm the CASCADE drop.',
      );
      if (c.typed) await userEvent.type(screen.getByPlaceholderText('Type the schema name'), c.typed);
      await userEvent.click(screen.getByRole('button', { name: 'Drop Schema' }));
      if (c.sent === null) {
        expect(await screen.findByText('Name does not match')).toBeTruthy();
        expect(fake.callsOf('drop_schema')).toEqual([]);
        // Typing clears the error.
        await userEvent.type(screen.getByPlaceholderText('Type the schema name'), 'x');
        expect(screen.queryByText('Name does not match')).toBeNull();
        return;
      }
      await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Drop Schema: Sales' })).toBeNull());
      expect(screen.queryByRole('dialog', { name: 'Dependencies' })).toBeNull();
      expect(fake.callsOf('drop_schema').map((x) => x.args)).toEqual([
        { connectionId: 'c1', name: 'Sales', cascade: c.sent },
      ]);
      expect(refreshed).toBe(1);
      expect(tree().currentSchema).toBe('public');
    });
  }

  it('a refused dependency lookup opens nothing; a refused drop keeps its text in the dialog', async () => {
    start({ get_object_dependencies: rejectWith('Dependencies are PostgreSQL-only') });
    await menuEntry('Drop');
    await waitFor(() => expect(fake.callsOf('get_object_dependencies')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();

    fake.answer({
      get_object_dependencies: [],
      drop_schema: rejectWith('cannot drop schema sales because other objects depend on it'),
    });
    await menuEntry('Drop');
    await userEvent.click(await screen.findByRole('button', { name: 'Drop Schema' }));
    expect(await screen.findByText('cannot drop schema sales because other objects depend on it')).toBeTruthy();
    expect(refreshed).toBe(0);
  });

  it('Escape ends the drop flow, both dialogs', async () => {
    vi.useRealTimers();
    start({ get_object_dependencies: relations });
    await menuEntry('Drop');
    await screen.findByRole('dialog', { name: 'Drop Schema: Sales' });
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});
