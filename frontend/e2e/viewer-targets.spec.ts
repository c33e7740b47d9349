// The viewer acts on the object the user sees, against a PostgreSQL database of each test's own:
// a view's menu keeps to a view, table actions land on table tabs rather than a designer of the
// same name, and the copied DDL is pg_dump's text without its psql-only lines. Every outcome is
// read back with psql or pg_dump.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { openConnection, saveServerConnection } from './connections';
import { tableMenu, tableRow } from './explorer';
import { expect, test, type KorvantaServer, type Page } from './fixtures';
import { commitAll } from './pending-changes';
import { psql } from './server-clients';
import { cell, grid, range, toolbar } from './table-grid';

test.describe.configure({ timeout: 120_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

/** A new database owned by the test login, filled by `setup`; dropped again when the test ends. */
function newPgDatabase(setup: string): string {
  const name = `e2e_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
  psql(env('KV_PG_DB'), `CREATE DATABASE ${name}`);
  execFileSync(
    'psql',
    [
      '-h',
      env('KV_PG_HOST'),
      '-p',
      env('KV_PG_PORT'),
      '-U',
      env('KV_PG_USER'),
      '-d',
      name,
      '-qAtX',
      '-v',
      'ON_ERROR_STOP=1',
    ],
    { input: setup, encoding: 'utf8', env: { ...process.env, PGPASSWORD: env('KV_PG_PASSWORD') } },
  );
  return name;
}
const dropPgDatabase = (name: string) => psql(env('KV_PG_DB'), `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);

const pgDump = (database: string, args: string[]) =>
  execFileSync(
    'pg_dump',
    ['-h', env('KV_PG_HOST'), '-p', env('KV_PG_PORT'), '-U', env('KV_PG_USER'), '-d', database, ...args],
    { encoding: 'utf8', env: { ...process.env, PGPASSWORD: env('KV_PG_PASSWORD') } },
  );

async function openPg(page: Page, korvanta: KorvantaServer, database: string, firstTable: string): Promise<void> {
  await saveServerConnection(korvanta, `E2E ${database}`, 'postgresql', 'KV_PG', database);
  await openConnection(page, `E2E ${database}`, firstTable, env('KV_PG_PASSWORD'));
}

const SHOP = `
CREATE TABLE customers (id integer PRIMARY KEY, name text NOT NULL);
CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer REFERENCES customers(id), total numeric NOT NULL);
CREATE VIEW big_orders AS SELECT id, customer_id, total FROM orders WHERE total > 100;
COMMENT ON TABLE orders IS 'orders; see \\restrict in the docs';
INSERT INTO customers VALUES (1, 'Ada'), (2, 'Brian');
INSERT INTO orders VALUES (10, 1, 50), (11, 1, 150), (12, 2, 300);
`;

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP, 'KV_SERVERS_UP is not set: the PostgreSQL server is not running');

  let database = '';
  test.afterEach(() => {
    if (database) dropPgDatabase(database);
    database = '';
  });

  test("a view's menu keeps to a view: no base-table row goes; Drop View drops only the view", async ({
    page,
    korvanta,
  }) => {
    database = newPgDatabase(SHOP);
    const ordersBefore = psql(database, 'SELECT id, total FROM orders ORDER BY id');
    await openPg(page, korvanta, database, 'big_orders');

    const row = tableRow(page, 'big_orders');
    await row.hover();
    await row.getByRole('button', { name: 'Table options', exact: true }).click();
    await expect(page.getByRole('menu').getByRole('menuitem')).toHaveText([
      'Open in new tab',
      'Copy table schema',
      'Export data (CSV)',
      'Export data (JSON)',
      'Export data (SQL)',
      'Export data (Markdown)',
      'Export data (Excel)',
      'Edit View…',
      'Drop View…',
    ]);
    await page.keyboard.press('Escape');

    await tableMenu(page, 'big_orders', 'Drop View…');
    await page.getByRole('dialog', { name: 'Dependencies' }).getByRole('button', { name: 'Proceed' }).click();
    await commitAll(page, 1);
    expect(psql(database, "SELECT count(*) FROM pg_class WHERE relname = 'big_orders'")).toBe('0');
    expect(psql(database, 'SELECT id, total FROM orders ORDER BY id')).toBe(ordersBefore);
  });

  test('table actions land on the table tab, never on a designer of the same name', async ({ page, korvanta }) => {
    database = newPgDatabase(SHOP);
    await openPg(page, korvanta, database, 'orders');

    await tableMenu(page, 'orders', 'Edit Table…');
    await expect(page.getByTestId('table-designer')).toBeVisible();
    // A click on the table in the explorer opens its data, beside the designer.
    const tabs = page.getByRole('tab', { name: /^orders/ });
    await page.getByRole('list', { name: 'Tables' }).getByText('orders', { exact: true }).click();
    await expect(tabs).toHaveCount(2);
    await expect(tabs.last()).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByTestId('table-designer')).toHaveCount(0);
    await expect(grid(page)).toBeVisible();

    // The reference popover's "Open" goes to the customers data with its filter, not to a designer.
    await tableMenu(page, 'customers', 'Edit Table…');
    await expect(page.getByTestId('table-designer')).toBeVisible();
    await page.getByRole('list', { name: 'Tables' }).getByText('orders', { exact: true }).click();
    await expect(tabs.last()).toHaveAttribute('aria-selected', 'true');
    await expect(grid(page)).toBeVisible();
    const ref = await cell(page, 0, 'customer_id');
    await ref.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Open FK reference' }).click();
    const popover = page.getByRole('dialog', { name: 'Foreign key reference' });
    await expect(popover).toContainText('public.customers');
    await popover.getByRole('button', { name: 'Open' }).click();
    await expect(page.getByRole('tab', { name: /^customers/ })).toHaveCount(2);
    await expect(grid(page)).toBeVisible();
    await expect(range(page)).toHaveText('1-1 of 1');
    await expect(toolbar(page).getByRole('button', { name: /^Column filters/ })).toContainText('1');

    // "Insert row" puts its row on the customers data, which shows it.
    await toolbar(page).getByRole('button', { name: 'Insert row' }).click();
    await expect(grid(page).getByTestId('new-row')).toHaveCount(1);
  });

  test('"Copy table schema" is pg_dump\'s text without the psql-only restrict lines', async ({
    page,
    korvanta,
    context,
  }) => {
    database = newPgDatabase(SHOP);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: korvanta.origin });
    await openPg(page, korvanta, database, 'orders');
    await tableMenu(page, 'orders', 'Copy table schema');
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    await expect.poll(clipboard).toContain('CREATE TABLE public.orders');
    const copied = await clipboard();
    expect(copied).not.toMatch(/^\\(un)?restrict /m);

    // The rest is what pg_dump writes, line for line; the comment's own text is kept.
    const dumped = pgDump(database, ['--schema-only', '--no-owner', '--table="public"."orders"']);
    const withoutRestrict = dumped
      .split('\n')
      .filter((line) => !/^\\(un)?restrict \S+$/.test(line))
      .join('\n');
    expect(dumped).toMatch(/^\\restrict /m);
    expect(copied).toBe(withoutRestrict);
    expect(copied).toContain('see \\restrict in the docs');

    // The copied text runs as SQL in the viewer's query editor, once the table is gone.
    psql(database, 'DROP VIEW big_orders; DROP TABLE orders');
    await page.getByRole('button', { name: 'New query tab' }).click();
    await page.getByTestId('query-editor').locator('.view-lines').click();
    await page.keyboard.insertText(copied);
    await page.getByRole('button', { name: 'Run Query', exact: true }).click();
    await page.getByRole('dialog', { name: 'Destructive Query' }).getByRole('button', { name: 'Execute' }).click();
    await expect
      .poll(() => psql(database, "SELECT count(*) FROM pg_class WHERE relname = 'orders' AND relkind = 'r'"))
      .toBe('1');
    await expect(page.getByTestId('multi-result').getByRole('alert')).toHaveCount(0);
  });
});
