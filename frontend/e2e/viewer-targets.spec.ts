// The viewer acts on the object the user sees, against a PostgreSQL database of each test's own:
// a view's menu keeps to a view, table actions land on table tabs rather than a designer of the
// same name, and the copied DDL is pg_dump's text without its psql-only lines. Every outcome is
// read back with psql or pg_dump.
import { randomUUID } from 'node:crypto';
import { openServerConnection } from './connections';
import { tableMenu, tableRow } from './explorer';
import { expect, test, type KorvantaServer, type Page } from './fixtures';
import { commitAll, panel, showPanel } from './pending-changes';
import { mariadb, pgDump, pgSchema, psql, psqlScript } from './server-clients';
import { cell, editCell, grid, openTable, range, toolbar } from './table-grid';

test.describe.configure({ timeout: 120_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

/** A new database owned by the test login, filled by `setup`; dropped again when the test ends. */
function newPgDatabase(setup: string): string {
  const name = `e2e_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
  psql(env('KV_PG_DB'), `CREATE DATABASE ${name}`);
  psqlScript(name, setup);
  return name;
}
const dropPgDatabase = (name: string) => psql(env('KV_PG_DB'), `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);

const openPg = (page: Page, korvanta: KorvantaServer, database: string, firstTable: string) =>
  openServerConnection(page, korvanta, `E2E ${database}`, 'postgresql', 'KV_PG', database, firstTable);

const SHOP = `
CREATE TABLE customers (id integer PRIMARY KEY, name text NOT NULL);
CREATE TABLE tags (code text PRIMARY KEY, label text);
CREATE TABLE invoices (id integer PRIMARY KEY, invoice_date timestamp NOT NULL);
INSERT INTO invoices VALUES (1, '2024-05-06 07:08:09');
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

  /** A fresh shop database of the test's own, opened on `table`'s data. */
  async function openShopTable(page: Page, korvanta: KorvantaServer, table: string): Promise<void> {
    database = newPgDatabase(SHOP);
    await openPg(page, korvanta, database, table);
    await openTable(page, table);
  }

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

  test('a new row sets a key that has no default; a failed insert keeps its row and values', async ({
    page,
    korvanta,
  }) => {
    await openShopTable(page, korvanta, 'tags');
    await toolbar(page).getByRole('button', { name: 'Insert row' }).click();
    const newRow = grid(page).getByTestId('new-row');
    await expect(newRow).toHaveCount(1);
    await expect(await cell(page, 0, 'code')).toHaveText('DEFAULT');
    await editCell(page, 0, 'label', 'First');

    // Without its key the insert fails; the row stays with what was typed, marked failed.
    await (await showPanel(page)).getByRole('button', { name: 'Commit All (1)' }).click();
    await expect(page.getByText(/^Change failed: .*null value in column .{0,2}code/).first()).toBeVisible();
    await expect(newRow).toHaveAttribute('data-status', 'failed');
    await expect(await cell(page, 0, 'label')).toHaveText('First');

    // Typing the key stages the row again, and it lands with both values.
    await editCell(page, 0, 'code', 'T-1');
    await expect(newRow).not.toHaveAttribute('data-status', 'failed');
    await commitAll(page, 1);
    expect(psql(database, 'SELECT code, label FROM tags')).toBe('T-1|First');
  });

  test('Ctrl+S commits only while the viewer is on screen and no dialog is open', async ({ page, korvanta }) => {
    await openShopTable(page, korvanta, 'customers');
    const before = psql(database, 'SELECT id, name FROM customers ORDER BY id');
    await editCell(page, 0, 'name', 'Ada L.');
    await expect(panel(page)).toBeVisible();

    // Settings reached by keyboard leave the panel mounted under it: the keys are Settings' now.
    await page.getByRole('button', { name: 'Settings', exact: true }).focus();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('button', { name: 'Back' })).toBeVisible();
    await page.keyboard.press('Control+s');
    await page.getByRole('button', { name: 'Back' }).focus();
    await page.keyboard.press('Enter');
    await expect(panel(page)).toBeVisible();

    // A modal dialog over the viewer owns the keys too.
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Search objects' });
    await expect(palette).toBeVisible();
    await page.keyboard.press('Control+s');
    await expect(page.getByText(/change\(s\) committed/)).toHaveCount(0);
    expect(psql(database, 'SELECT id, name FROM customers ORDER BY id')).toBe(before);
    await page.keyboard.press('Escape');
    await expect(palette).toHaveCount(0);

    await showPanel(page);
    await page.keyboard.press('Control+s');
    await expect(page.getByText('1 change(s) committed')).toBeVisible();
    // The newest row shows first: the edit went to Brian's.
    expect(psql(database, 'SELECT id, name FROM customers ORDER BY id')).toBe('1|Ada\n2|Ada L.');
  });

  test('the timestamp editor refuses what is no date and time and stages nothing', async ({ page, korvanta }) => {
    await openShopTable(page, korvanta, 'invoices');
    const target = await cell(page, 0, 'invoice_date');
    for (const typed of ['202501-02-28T04:05', '2025-02-30 13:45:00']) {
      await target.dblclick();
      const field = target.getByRole('textbox', { name: 'Cell value' });
      await field.fill(typed);
      await field.press('Enter');
      await expect(target.getByRole('alert')).toHaveText('Enter a valid date and time (year 1–9999)');
      await field.press('Escape');
      await expect(target).not.toHaveAttribute('data-testid', 'pending-cell');
      await expect(panel(page)).toHaveCount(0);
    }
    expect(psql(database, 'SELECT invoice_date FROM invoices')).toBe('2024-05-06 07:08:09');

    // Typed as the user reads it, a real date and time is what lands.
    await target.dblclick();
    await target.getByRole('textbox', { name: 'Cell value' }).press('Control+a');
    await page.keyboard.type('2025-02-28 13:45:00');
    await page.keyboard.press('Enter');
    await expect(target).toHaveAttribute('data-testid', 'pending-cell');
    await commitAll(page, 1);
    expect(psql(database, 'SELECT invoice_date FROM invoices')).toBe('2025-02-28 13:45:00');
  });

  test("MariaDB: the explorer lists the saved database's own tables in one chooser, and edits go there", async ({
    page,
    korvanta,
  }) => {
    const own = `e2e_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
    mariadb(env('KV_MARIA_DB'), `CREATE DATABASE ${own}`);
    try {
      mariadb(own, "CREATE TABLE notes (id int PRIMARY KEY, body varchar(50)); INSERT INTO notes VALUES (1, 'one');");
      await openServerConnection(page, korvanta, 'E2E Maria own', 'mariadb', 'KV_MARIA', own, 'notes');
      const tables = page.getByRole('list', { name: 'Tables' });
      await expect(tables.getByRole('listitem')).toHaveCount(1);
      await expect(page.getByRole('combobox', { name: 'Select database' })).toHaveValue(own);
      await expect(page.getByRole('combobox', { name: 'Select schema' })).toHaveCount(0);

      await openTable(page, 'notes');
      await editCell(page, 0, 'body', 'edited');
      await commitAll(page, 1);
      expect(mariadb(own, 'SELECT id, body FROM notes')).toBe('1\tedited');

      // The one chooser moves to another database and lists its tables.
      await page.getByRole('combobox', { name: 'Select database' }).selectOption(env('KV_MARIA_CHINOOK_DB'));
      await expect(tables.getByText(/^album$/i)).toBeVisible();
      await expect(tables.getByText('notes', { exact: true })).toHaveCount(0);
    } finally {
      mariadb(env('KV_MARIA_DB'), `DROP DATABASE IF EXISTS ${own}`);
    }
  });

  test('a column added and moved first in Edit Table is staged as one rebuild and lands first', async ({
    page,
    korvanta,
  }) => {
    database = newPgDatabase(SHOP);
    const dumpBefore = pgSchema(database);
    const rowsBefore = psql(database, 'SELECT id, name FROM customers ORDER BY id');
    await openPg(page, korvanta, database, 'customers');
    await tableMenu(page, 'customers', 'Edit Table…');
    const designer = page.getByTestId('table-designer');
    await designer.getByRole('button', { name: '+ Add column' }).click();
    await designer.getByLabel('Column 3 name').fill('note');
    await designer.getByLabel('Column 3 type').selectOption('text');
    const handle = designer.getByRole('row', { name: 'Column 3' }).getByRole('button', { name: 'Drag to reorder' });
    await handle.focus();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await expect(designer.getByLabel('Column 1 name')).toHaveValue('note');
    const stageButton = designer.getByRole('button', { name: 'Stage', exact: true });
    await expect(stageButton).toBeEnabled({ timeout: 15_000 });
    await stageButton.click();
    await expect(designer).toHaveCount(0);
    const staged = (await showPanel(page)).getByRole('listitem');
    await expect(staged).toHaveCount(1);
    await expect(staged.first()).toContainText('Rebuild');
    await commitAll(page, 1);

    expect(
      psql(
        database,
        "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns WHERE table_name = 'customers'",
      ),
    ).toBe('note,id,name');
    expect(psql(database, 'SELECT id, name FROM customers ORDER BY id')).toBe(rowsBefore);
    expect(psql(database, 'SELECT count(*) FROM customers WHERE note IS NULL')).toBe('2');
    // Apart from the new column, the schema is as it was: keys, the referencing key, the view.
    const dumpAfter = pgSchema(database);
    expect(dumpAfter.replace('    note text,\n', '')).toBe(dumpBefore);
  });

  test('the keyboard stays in the grid after Enter or Escape in a cell editor; Escape closes the filter editor', async ({
    page,
    korvanta,
  }) => {
    await openShopTable(page, korvanta, 'customers');
    const first = await cell(page, 0, 'name');
    const below = await cell(page, 1, 'name');

    await first.dblclick();
    await first.getByRole('textbox', { name: 'Cell value' }).fill('Brian B.');
    await page.keyboard.press('Enter');
    await expect(first).toHaveAttribute('data-testid', 'pending-cell');
    await expect(grid(page)).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(below).toHaveAttribute('aria-selected', 'true');

    // Escape leaves the editor, not the grid: Enter opens the next one on the same cell.
    await page.keyboard.press('Enter');
    await expect(below.getByRole('textbox', { name: 'Cell value' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(below.getByRole('textbox', { name: 'Cell value' })).toHaveCount(0);
    await expect(grid(page)).toBeFocused();
    await page.keyboard.press('ArrowUp');
    await expect(first).toHaveAttribute('aria-selected', 'true');
    await page.keyboard.press('Control+s');
    await expect(page.getByText('1 change(s) committed')).toBeVisible();
    expect(psql(database, 'SELECT id, name FROM customers ORDER BY id')).toBe('1|Ada\n2|Brian B.');

    await toolbar(page)
      .getByRole('button', { name: /^Column filters/ })
      .click();
    const filters = page.getByRole('dialog', { name: 'Column Filters' });
    await expect(filters).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(filters).toHaveCount(0);
  });

  test('after a commit every tab of a changed table shows what the server holds', async ({ page, korvanta }) => {
    await openShopTable(page, korvanta, 'customers');
    await editCell(page, 0, 'name', 'Brian B.');
    // Meanwhile another session changes the other row.
    psql(database, "UPDATE customers SET name = 'Ada (elsewhere)' WHERE id = 1");
    await openTable(page, 'orders');
    await commitAll(page, 1);
    await page.getByRole('tab', { name: /^customers/ }).click();
    await expect(await cell(page, 1, 'name')).toHaveText('Ada (elsewhere)');
    await expect(await cell(page, 0, 'name')).toHaveText('Brian B.');
    expect(psql(database, 'SELECT id, name FROM customers ORDER BY id')).toBe('1|Ada (elsewhere)\n2|Brian B.');
  });

  test('the queue names each row, its counts add up, and a failed card says what landed before it', async ({
    page,
    korvanta,
  }) => {
    await openShopTable(page, korvanta, 'customers');
    await editCell(page, 0, 'name', 'Brian B.');
    await editCell(page, 1, 'name', 'Ada L.');
    await toolbar(page).getByRole('button', { name: 'Insert row' }).click();
    const newId = await cell(page, 0, 'id');
    await newId.dblclick();
    await newId.getByRole('spinbutton', { name: 'Cell value' }).fill('3');
    await page.keyboard.press('Enter');
    await expect(newId).toHaveText('3');
    await editCell(page, 0, 'name', 'Cy');
    const cards = (await showPanel(page)).getByRole('listitem');
    await expect(cards).toHaveCount(3);
    await expect(cards.nth(0)).toContainText('id = 2');
    await expect(cards.nth(1)).toContainText('id = 1');
    await expect(cards.nth(2)).toContainText("id = '3', name = 'Cy'");

    // Another session removes Ada's row: her edit fails, Brian's landed, the new row still waits.
    psql(database, 'DELETE FROM orders WHERE customer_id = 1; DELETE FROM customers WHERE id = 1');
    await panel(page).getByRole('button', { name: 'Commit All (3)' }).click();
    await expect(cards.nth(1)).toHaveAttribute('data-status', 'failed');
    await expect(cards.nth(1)).toContainText('id = 1');
    await expect(cards.nth(1)).toContainText('Committed before it in this run: Update customers (id = 2)');
    await expect(panel(page).getByTestId('changes-counts')).toHaveText('1 pending · 1 failed · 1 committed');
    await expect(page.getByRole('button', { name: 'Changes queue' })).toHaveText('1');
    await panel(page).getByRole('button', { name: 'SQL', exact: true }).click();
    await expect(panel(page).locator('pre')).toHaveText([
      `INSERT INTO "public"."customers" ("id", "name") VALUES ('3', 'Cy')`,
    ]);
    expect(psql(database, 'SELECT id, name FROM customers ORDER BY id')).toBe('2|Brian B.');
  });

  for (const theme of ['dark', 'light'] as const) {
    test(`${theme} theme: opaque dialogs, one listed key, no retyping offered, tooltips that go, MariaDB hints`, async ({
      page,
      korvanta,
    }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.reload();
      await expect
        .poll(() => page.evaluate(() => document.documentElement.classList.contains('light')))
        .toBe(theme === 'light');
      await openShopTable(page, korvanta, 'orders');

      // The confirmation over the grid is drawn on a solid panel.
      await tableMenu(page, 'orders', 'Empty Table');
      const confirm = page.getByRole('dialog', { name: 'Empty Table: orders' });
      await expect(confirm).toBeVisible();
      const alpha = await confirm.evaluate((el) => {
        const probe = document.createElement('canvas').getContext('2d')!;
        const image = getComputedStyle(el).backgroundImage;
        const colors = image.match(/rgba?\([^)]*\)|#[0-9a-f]{3,8}/gi) ?? [getComputedStyle(el).backgroundColor];
        return colors.map((c) => {
          probe.fillStyle = '#000';
          probe.fillStyle = c;
          return /rgba\(.*,\s*([\d.]+)\)/.exec(String(probe.fillStyle))?.[1] ?? '1';
        });
      });
      expect(alpha.every((a) => a === '1')).toBe(true);
      await page.screenshot({ path: test.info().outputPath(`${theme}-dialog.png`) });
      await confirm.getByRole('button', { name: 'Cancel' }).click();

      // A button's tooltip leaves once it was pressed.
      const refresh = toolbar(page).getByRole('button', { name: 'Refresh table' });
      await refresh.hover();
      const tip = () => refresh.evaluate((el) => getComputedStyle(el, '::after').content);
      await expect.poll(tip).toBe('"Refresh"');
      await refresh.click();
      await expect.poll(tip).toBe('none');

      // The designer lists the table's key once, and Add FK starts on a plain column, retyping nothing.
      await tableMenu(page, 'orders', 'Edit Table…');
      const designer = page.getByTestId('table-designer');
      await expect(designer.getByText('Foreign key relation to:')).toHaveCount(1);
      await designer.getByRole('button', { name: 'Add FK' }).click();
      const fk = page.getByRole('dialog', { name: 'Foreign key' });
      await fk.getByLabel('Select a Table to reference to').selectOption('customers');
      await expect(fk.getByLabel('Local column 1')).toHaveValue('customer_id');
      await expect(fk.getByText('Types will be updated')).toHaveCount(0);
      await page.screenshot({ path: test.info().outputPath(`${theme}-designer.png`) });
      await fk
        .getByRole('button', { name: 'Cancel' })
        .click()
        .catch(() => page.keyboard.press('Escape'));

      // A MariaDB connection's form hints at MariaDB's port and login.
      await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Home' }).click();
      await page.getByRole('button', { name: 'New Connection' }).click();
      await page.getByRole('button', { name: 'MariaDB', exact: true }).click();
      await expect(page.getByLabel('Port')).toHaveAttribute('placeholder', '3306');
      await expect(page.getByLabel('User')).toHaveAttribute('placeholder', 'root');
      await page.screenshot({ path: test.info().outputPath(`${theme}-mariadb-form.png`) });
      expect(psql(database, 'SELECT count(*) FROM orders')).toBe('3');
    });
  }
});
