// The table designer's foreign keys (created with a new table, staged at once for an existing one)
// and its storage options, against a fake backend that answers as the real one does.
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JsonObject } from '../../../ipc';
import { useConnectionsStore } from '../../../stores/connections-store';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { columnInfo, connection } from '../../../test/fixtures';
import { installFakeTransport, resetTransport, type FakeTransport } from '../../../test/ipc';
import { changes, resetViewerStores, tabs, tree } from '../../../test/viewer';
import { openCreateTable, openEditTable } from './open-designer';
import { TableDesigner } from './TableDesigner';

const graphColumn = (name: string, data_type: string, is_pk = false) => ({
  name,
  data_type,
  is_pk,
  is_fk: false,
  is_unique: is_pk,
  is_nullable: !is_pk,
  fk_ref: null,
});
const GRAPH = {
  tables: [
    {
      name: 'customer',
      schema: 'public',
      table_type: 'BASE TABLE',
      columns: [graphColumn('id', 'integer', true), graphColumn('name', 'text')],
    },
    {
      name: 'orders',
      schema: 'public',
      table_type: 'BASE TABLE',
      columns: [graphColumn('id', 'integer', true), graphColumn('customer_id', 'integer')],
    },
  ],
  relationships: [],
};
const ORDERS_PAGE = {
  columns: [
    columnInfo('id', { is_pk: true, data_type: 'integer', is_nullable: false }),
    columnInfo('customer_id', { data_type: 'integer' }),
  ],
  rows: [],
  total_rows: 0,
  page: 1,
  page_size: 0,
  execution_time_ms: null,
};
const DB_KEY = {
  name: 'orders_customer_fk',
  columns: ['customer_id'],
  ref_schema: 'public',
  ref_table: 'customer',
  ref_columns: ['id'],
  on_update: 'NO ACTION',
  on_delete: 'CASCADE',
  definition: 'FOREIGN KEY (customer_id) REFERENCES customer(id) ON DELETE CASCADE',
};

/** The statements build_object_ddl answers for each request kind, as the PostgreSQL builder writes them. */
function buildAnswer(args: { kind: string; params: JsonObject }): string[] {
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const raw = args.params;
  const action = raw.action as JsonObject;
  const params = { schema: text(raw.schema), name: text(raw.name), table: text(raw.table) };
  const target = `"${params.schema}"."${params.name}"`;
  if (args.kind === 'constraint' && action.op === 'foreign_key') {
    const cols = (action.columns as string[]).map((c) => `"${c}"`).join(', ');
    const refs = (action.ref_columns as string[]).map((c) => `"${c}"`).join(', ');
    return [
      `ALTER TABLE "public"."${params.table}" ADD FOREIGN KEY (${cols}) REFERENCES "${text(action.ref_schema)}"."${text(action.ref_table)}" (${refs})`,
    ];
  }
  if (args.kind === 'constraint' && action.op === 'drop')
    return [`ALTER TABLE "public"."${params.table}" DROP CONSTRAINT "${params.name}"`];
  if (action.op === 'options') {
    const out: string[] = [];
    if (typeof action.tablespace === 'string')
      out.push(`ALTER TABLE ${target} SET TABLESPACE "${text(action.tablespace)}"`);
    if (action.rls === 'enable') out.push(`ALTER TABLE ${target} ENABLE ROW LEVEL SECURITY`);
    if (action.rls === 'disable') out.push(`ALTER TABLE ${target} DISABLE ROW LEVEL SECURITY`);
    return out;
  }
  return [`${text(action.op).toUpperCase()} TABLE ${target}`];
}

let fake: FakeTransport;
beforeEach(() => {
  resetViewerStores();
  useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { db_type: 'postgresql' })] });
  tree().setConnectionId('c1');
  tree().setCurrentSchema('public');
  changes().setStagingTarget('c1', 'shop');
  fake = installFakeTransport({
    get_tablespaces: [{ name: 'fast' }],
    get_table_foreign_keys: [],
    get_table_rebuild_readiness: { ok: true, reasons: [] },
    get_schema_graph: GRAPH,
    get_table_data: ORDERS_PAGE,
    get_table_options: { tablespace: 'fast', default_tablespace: 'pg_default', rls: 'enable' },
    build_object_ddl: buildAnswer,
  });
});
afterEach(() => resetTransport());

/** The active form tab, as the tab area shows it: a tab switch unmounts the designer. */
function Host() {
  const tab = useQueryTabsStore((s) => s.tabs.find((t) => t.id === s.activeTabId));
  return tab?.tabType === 'objectForm' ? <TableDesigner key={tab.id} connectionId="c1" tab={tab} /> : null;
}

const fkList = () => screen.getByRole('list', { name: 'Foreign keys' });
const panel = () => screen.getByRole('dialog', { name: 'Foreign key' });
const queued = () => changes().changesQueue.map((c) => [c.description, c.sql]);

async function openEdit() {
  await act(() => openEditTable('c1', 'postgresql', 'public', 'orders'));
  render(<Host />);
  await screen.findByRole('table', { name: 'Columns' });
}

/** Opens the panel at a column and adds a key to customer.id. */
async function addKeyAt(column: string) {
  const row = screen
    .getAllByRole('row')
    .find((r) => within(r).queryByRole<HTMLInputElement>('textbox', { name: /name$/ })?.value === column);
  await userEvent.click(within(row!).getByRole('button', { name: 'Set foreign key' }));
  await userEvent.selectOptions(
    await within(panel()).findByRole('combobox', { name: 'Select a Table to reference to' }),
    'customer',
  );
  await userEvent.click(within(panel()).getByRole('button', { name: 'Add FK' }));
}

describe('foreign keys of an existing table', () => {
  it('a key added is queued at once as "Add FK …", listed as staged, and Remove takes it out of the queue', async () => {
    await openEdit();
    await addKeyAt('customer_id');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Foreign key' })).toBeNull());
    expect(queued()).toEqual([
      [
        'Add FK customer_id → public.customer',
        'ALTER TABLE "public"."orders" ADD FOREIGN KEY ("customer_id") REFERENCES "public"."customer" ("id")',
      ],
    ]);
    expect(within(fkList()).getByText('orders.customer_id → customer.id')).toBeTruthy();
    await userEvent.click(within(fkList()).getByRole('button', { name: 'Remove FK public.customer' }));
    expect(changes().changesQueue).toEqual([]);
    expect(within(fkList()).getByText('No foreign keys listed.')).toBeTruthy();
  });

  it('Edit of a staged key takes it out of the queue and opens the panel at its first column', async () => {
    await openEdit();
    await addKeyAt('customer_id');
    await waitFor(() => expect(changes().changesQueue).toHaveLength(1));
    await userEvent.click(within(fkList()).getByRole('button', { name: 'Edit FK public.customer' }));
    expect(changes().changesQueue).toEqual([]);
    expect(within(panel()).getByRole('combobox', { name: 'Local column 1' })).toHaveProperty('value', 'customer_id');
  });

  it('Edit of a database key keeps it listed, opens the panel at its column and stages its drop with the new key', async () => {
    fake.answer({ get_table_foreign_keys: [DB_KEY] });
    await openEdit();
    const entry = await within(fkList()).findByText('orders.customer_id → customer.id · CASCADE');
    await userEvent.click(within(fkList()).getByRole('button', { name: 'Edit FK public.customer' }));
    expect(within(panel()).getByRole('combobox', { name: 'Local column 1' })).toHaveProperty('value', 'customer_id');
    expect(entry.isConnected).toBe(true);
    expect(changes().changesQueue).toEqual([]);
    await userEvent.selectOptions(
      within(panel()).getByRole('combobox', { name: 'Select a Table to reference to' }),
      'customer',
    );
    await userEvent.click(within(panel()).getByRole('button', { name: 'Add FK' }));
    await waitFor(() =>
      expect(queued()).toEqual([
        ['Drop FK orders_customer_fk', 'ALTER TABLE "public"."orders" DROP CONSTRAINT "orders_customer_fk"'],
        [
          'Add FK customer_id → public.customer',
          'ALTER TABLE "public"."orders" ADD FOREIGN KEY ("customer_id") REFERENCES "public"."customer" ("id")',
        ],
      ]),
    );
  });
});

describe('foreign keys of a new table', () => {
  async function newTableWithKey() {
    act(() => openCreateTable('postgresql'));
    render(<Host />);
    await userEvent.type(screen.getByRole('textbox', { name: 'Name' }), 'invoice');
    await userEvent.click(screen.getByRole('button', { name: '+ Add column' }));
    await userEvent.click(screen.getByRole('button', { name: '+ Add column' }));
    await userEvent.type(screen.getByRole('textbox', { name: 'Column 1 name' }), 'id');
    await userEvent.type(screen.getByRole('textbox', { name: 'Column 2 name' }), 'customer_id');
    await addKeyAt('customer_id');
    await within(fkList()).findByText('invoice.customer_id → customer.id · NO ACTION · NO ACTION');
  }

  it('shows the hint and keeps Add FK disabled while the table has no name', async () => {
    act(() => openCreateTable('postgresql'));
    render(<Host />);
    await userEvent.click(screen.getByRole('button', { name: 'Add FK' }));
    expect(
      within(panel()).getByText('Enter a table name in the form first — a foreign key needs a named table.'),
    ).toBeTruthy();
    expect(within(panel()).getByRole('button', { name: 'Add FK' })).toHaveProperty('disabled', true);
  });

  it('keeps its collected keys across a tab switch, and Create Table sends them', async () => {
    await newTableWithKey();
    const form = tabs().activeTabId;
    act(() => tabs().openQueryTab());
    expect(screen.queryByRole('list', { name: 'Foreign keys' })).toBeNull();
    act(() => tabs().setActiveTab(form!));
    expect(await within(fkList()).findByText('invoice.customer_id → customer.id · NO ACTION · NO ACTION')).toBeTruthy();
    // The column still carries its mark, and the key goes out with the table.
    await userEvent.click(screen.getByRole('button', { name: 'Create Table' }));
    await waitFor(() => expect(changes().changesQueue).toHaveLength(1));
    const creates = fake
      .callsOf('build_object_ddl')
      .map((c) => c.args as { kind: string; params: { action: JsonObject } })
      .filter((a) => a.kind === 'table' && a.params.action.op === 'create');
    expect(creates.at(-1)?.params.action.foreign_keys).toEqual([
      {
        columns: ['customer_id'],
        ref_schema: 'public',
        ref_table: 'customer',
        ref_columns: ['id'],
        on_delete: 'NO ACTION',
        on_update: 'NO ACTION',
        deferrable: false,
        initially_deferred: false,
      },
    ]);
  });
});

describe('storage options of an existing table', () => {
  const optionRequests = () =>
    fake
      .callsOf('build_object_ddl')
      .map((c) => (c.args as { params: { action: JsonObject } }).params.action)
      .filter((a) => a.op === 'options');

  it('start where the table stands and stage nothing unchanged', async () => {
    await openEdit();
    expect(await screen.findByRole('combobox', { name: 'Tablespace' })).toHaveProperty('value', 'fast');
    expect(screen.getByRole('radio', { name: 'Enabled' })).toHaveProperty('checked', true);
    await userEvent.click(screen.getByRole('button', { name: 'Stage' }));
    await waitFor(() => expect(tabs().tabs).toHaveLength(0));
    expect(optionRequests()).toEqual([]);
  });

  it.each([
    {
      what: '"(default)" moves the table back to the default tablespace',
      pick: async () => userEvent.selectOptions(screen.getByRole('combobox', { name: 'Tablespace' }), '(default)'),
      want: [{ op: 'options', tablespace: 'pg_default' }],
      sql: 'ALTER TABLE "public"."orders" SET TABLESPACE "pg_default"',
    },
    {
      what: 'Disabled turns row-level security off',
      pick: async () => userEvent.click(screen.getByRole('radio', { name: 'Disabled' })),
      want: [{ op: 'options', rls: 'disable' }],
      sql: 'ALTER TABLE "public"."orders" DISABLE ROW LEVEL SECURITY',
    },
  ])('$what', async ({ pick, want, sql }) => {
    await openEdit();
    await screen.findByRole('combobox', { name: 'Tablespace' });
    await pick();
    await userEvent.click(screen.getByRole('button', { name: 'Stage' }));
    await waitFor(() => expect(tabs().tabs).toHaveLength(0));
    expect(optionRequests().at(-1) ? [optionRequests().at(-1)] : []).toEqual(want);
    expect(changes().changesQueue.map((c) => c.sql)).toContain(sql);
  });
});
