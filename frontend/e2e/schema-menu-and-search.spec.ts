// The explorer's schema menu, the object search palette and "Delete Table" against real servers:
// schemas are created, renamed and dropped on PostgreSQL and read back from pg_namespace; a function
// found with the palette opens in the Objects view; a staged drop runs only on commit. MariaDB and
// SQLite follow the capability table. The shortcut hints name Ctrl on Linux.
import { openServerConnection } from './connections';
import { expect, test, type Page } from './fixtures';
import { psql as psqlOn } from './server-clients';

test.describe.configure({ timeout: 120_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

const psql = (sql: string) => psqlOn(env('KV_PG_PAGILA_DB'), sql);

const palette = (page: Page) => page.getByRole('dialog', { name: 'Search objects' });
const paletteField = (page: Page) => page.getByPlaceholder('Search objects in current schema…');

test('the home search hint names the Linux shortcut, and the demo SQLite viewer has no palette or schema menu', async ({
  page,
}) => {
  await expect(page.locator('.kv-search__hint')).toHaveText('Ctrl+K');
  await page
    .getByRole('list', { name: 'Saved connections' })
    .getByText('Korvanta Demo (SQLite)', { exact: true })
    .click();
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('users', { exact: true })).toBeVisible();
  // One database with one schema: no chooser row, so no schema buttons.
  await expect(page.getByRole('button', { name: 'New schema' })).toHaveCount(0);
  await page.keyboard.press('Control+k');
  await page.waitForTimeout(300);
  await expect(palette(page)).toHaveCount(0);
});

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP || env('KV_PG_PAGILA_DB') === '', 'the PostgreSQL server with Pagila is not running');

  test('PostgreSQL: a schema is created, renamed and dropped with its typed name', async ({ page, korvanta }) => {
    const schemaNames =
      "SELECT string_agg(nspname, ',' ORDER BY nspname) FROM pg_namespace WHERE nspname LIKE 'E2E Nav%'";
    try {
      await openServerConnection(page, korvanta, 'E2E Server', 'postgresql', 'KV_PG', env('KV_PG_PAGILA_DB'), 'actor');
      await page.getByRole('button', { name: 'New schema' }).click();
      const create = page.getByRole('dialog', { name: 'New Schema' });
      await expect(create.getByText('Create a new schema in the current database.')).toBeVisible();
      await create.getByPlaceholder('Schema name').fill('E2E Nav Sales');
      await create.getByRole('button', { name: 'Create' }).click();
      await expect(create).toHaveCount(0);
      expect(psql(schemaNames)).toBe('E2E Nav Sales');

      // The new schema shows in the chooser after the refresh; a table goes into it from outside.
      psql('CREATE TABLE "E2E Nav Sales".ledger (id int)');
      const schemaChooser = page.getByRole('combobox', { name: 'Select schema' });
      await expect(schemaChooser.locator('option', { hasText: 'E2E Nav Sales' })).toHaveCount(1);
      await schemaChooser.selectOption('E2E Nav Sales');
      await expect(page.getByRole('list', { name: 'Tables' }).getByText('ledger', { exact: true })).toBeVisible();

      await page.getByRole('button', { name: 'Schema menu' }).click();
      await page.getByRole('menuitem', { name: 'Rename' }).click();
      const rename = page.getByRole('dialog', { name: 'Rename E2E Nav Sales' });
      await rename.getByPlaceholder('New name').fill('E2E Nav Revenue');
      await rename.getByRole('button', { name: 'Rename' }).click();
      await expect(rename).toHaveCount(0);
      expect(psql(schemaNames)).toBe('E2E Nav Revenue');
      await expect(schemaChooser).toHaveValue('E2E Nav Revenue');

      await page.getByRole('button', { name: 'Schema menu' }).click();
      await page.getByRole('menuitem', { name: 'Drop' }).click();
      const drop = page.getByRole('dialog', { name: 'Drop Schema: E2E Nav Revenue' });
      await expect(drop.getByText('Type the schema name to confirm the CASCADE drop.')).toBeVisible();
      await expect(page.getByRole('dialog', { name: 'Dependencies' }).getByText('ledger (pg_class: r)')).toBeVisible();
      await page.screenshot({ path: test.info().outputPath('schema-drop.png') });
      await drop.getByPlaceholder('Type the schema name').fill('e2e nav revenue');
      await drop.getByRole('button', { name: 'Drop Schema' }).click();
      await expect(drop.getByText('Name does not match')).toBeVisible();
      expect(psql(schemaNames)).toBe('E2E Nav Revenue');
      await drop.getByPlaceholder('Type the schema name').fill('E2E Nav Revenue');
      await expect(drop.getByText('Name does not match')).toHaveCount(0);
      await drop.getByRole('button', { name: 'Drop Schema' }).click();
      await expect(drop).toHaveCount(0);
      await expect(page.getByRole('dialog', { name: 'Dependencies' })).toHaveCount(0);
      expect(psql(schemaNames)).toBe('');
      // The explorer goes back to the default schema.
      await expect(page.locator('option', { hasText: 'E2E Nav Revenue' })).toHaveCount(0);
      await expect(page.getByRole('list', { name: 'Tables' }).getByText('actor', { exact: true })).toBeVisible();
    } finally {
      psql('DROP SCHEMA IF EXISTS "E2E Nav Sales" CASCADE; DROP SCHEMA IF EXISTS "E2E Nav Revenue" CASCADE');
    }
  });

  test('PostgreSQL: the palette finds a function and opens it in the Objects view, a view in its data tab', async ({
    page,
    korvanta,
  }) => {
    await openServerConnection(page, korvanta, 'E2E Server', 'postgresql', 'KV_PG', env('KV_PG_PAGILA_DB'), 'actor');
    await page.keyboard.press('Control+k');
    await expect(palette(page)).toBeVisible();
    await expect(paletteField(page)).toBeFocused();
    await paletteField(page).fill('actor');
    // Types in text order (the primary key is not a hit); the first hit is selected.
    const groups = palette(page).getByRole('group');
    await expect(groups.first()).toHaveAttribute('aria-label', 'INDEX');
    const labels = await groups.evaluateAll((all) => all.map((g) => g.getAttribute('aria-label') ?? ''));
    expect(labels).toEqual([...labels].sort());
    expect(labels).toEqual(expect.arrayContaining(['INDEX', 'SEQUENCE', 'TABLE', 'VIEW']));
    await expect(palette(page).getByRole('option').first()).toHaveAttribute('aria-selected', 'true');
    await expect(palette(page).getByRole('group', { name: 'TABLE' }).getByRole('option')).toContainText([
      'actor',
      'film_actor',
    ]);
    await expect(palette(page).getByRole('group', { name: 'VIEW' }).getByRole('option')).toContainText(['actor_info']);
    await page.screenshot({ path: test.info().outputPath('palette.png') });
    await palette(page)
      .getByRole('group', { name: 'VIEW' })
      .getByRole('option', { name: /^actor_info/ })
      .click();
    await expect(palette(page)).toHaveCount(0);
    await expect(page.getByRole('tab', { selected: true })).toContainText('actor_info');

    // Escape empties the text; the next opening starts blank.
    await page.keyboard.press('Control+k');
    await paletteField(page).fill('zz_nothing_here');
    await expect(palette(page).getByText('No matches')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(palette(page)).toHaveCount(0);
    await page.keyboard.press('Control+k');
    await expect(paletteField(page)).toHaveValue('');

    await paletteField(page).fill('film_in_st');
    await expect(palette(page).getByRole('option')).toHaveText(['film_in_stockpublic']);
    await page.keyboard.press('Enter');
    await expect(palette(page)).toHaveCount(0);
    await expect(page.getByRole('combobox', { name: 'Object type' })).toHaveValue('functions');
    await expect(page.getByRole('list', { name: 'Functions' }).getByText(/^film_in_stock/)).toBeVisible();
  });

  test('PostgreSQL: "Delete Table" stages a drop that runs only when committed', async ({ page, korvanta }) => {
    // A schema of its own, so that no other test sees the table come and go.
    psql(
      'DROP SCHEMA IF EXISTS e2e_nav_drop CASCADE; CREATE SCHEMA e2e_nav_drop; CREATE TABLE e2e_nav_drop.e2e_nav_scratch (id int)',
    );
    const exists = () =>
      psql("SELECT count(*) FROM pg_tables WHERE schemaname = 'e2e_nav_drop' AND tablename = 'e2e_nav_scratch'");
    try {
      await openServerConnection(page, korvanta, 'E2E Server', 'postgresql', 'KV_PG', env('KV_PG_PAGILA_DB'), 'actor');
      await page.getByRole('combobox', { name: 'Select schema' }).selectOption('e2e_nav_drop');
      const row = page
        .getByRole('list', { name: 'Tables' })
        .getByRole('listitem')
        .filter({ has: page.getByText('e2e_nav_scratch', { exact: true }) })
        .first();
      await row.hover();
      await row.getByRole('button', { name: 'Table options', exact: true }).click();
      await page.getByRole('menu').getByRole('menuitem', { name: 'Delete Table', exact: true }).click();
      const confirm = page.getByRole('dialog', { name: 'Delete Table: e2e_nav_scratch' });
      await expect(
        confirm.getByText(
          'Are you sure you want to permanently delete "e2e_nav_drop"."e2e_nav_scratch"? All data will be lost.',
        ),
      ).toBeVisible();
      await confirm.getByRole('button', { name: 'Delete Table' }).click();
      await expect(confirm).toHaveCount(0);
      expect(exists()).toBe('1');

      const panel = page.getByRole('region', { name: 'Pending Changes' });
      await expect(async () => {
        if (!(await panel.isVisible())) await page.getByRole('button', { name: 'Changes queue' }).click();
        await expect(panel).toBeVisible({ timeout: 1000 });
      }).toPass({ timeout: 15_000 });
      await expect(panel.getByText('Drop Table: e2e_nav_drop.e2e_nav_scratch')).toBeVisible();
      expect(exists()).toBe('1');
      await panel.getByRole('button', { name: /Commit All \(1\)/ }).click();
      await expect(page.getByText('1 change(s) committed')).toBeVisible();
      expect(exists()).toBe('0');
    } finally {
      psql('DROP SCHEMA IF EXISTS e2e_nav_drop CASCADE');
    }
  });

  test('MariaDB: no palette; the schema menu shows the refusal and Drop opens nothing', async ({ page, korvanta }) => {
    test.skip(env('KV_MARIA_CHINOOK_DB') === '', 'the MariaDB server with Chinook is not running');
    await openServerConnection(
      page,
      korvanta,
      'E2E Server',
      'mariadb',
      'KV_MARIA',
      env('KV_MARIA_CHINOOK_DB'),
      'Album',
    );
    await page.keyboard.press('Control+k');
    await page.waitForTimeout(300);
    await expect(palette(page)).toHaveCount(0);

    await page.getByRole('button', { name: 'New schema' }).click();
    const create = page.getByRole('dialog', { name: 'New Schema' });
    await create.getByPlaceholder('Schema name').fill('e2e_nav');
    await create.getByRole('button', { name: 'Create' }).click();
    await expect(create.getByText('Schema CRUD is PostgreSQL-only')).toBeVisible();
    await create.getByRole('button', { name: 'Cancel' }).click();
    await expect(create).toHaveCount(0);

    await page.getByRole('button', { name: 'Schema menu' }).click();
    await page.getByRole('menuitem', { name: 'Drop' }).click();
    await page.waitForTimeout(300);
    await expect(page.getByRole('dialog')).toHaveCount(0);
  });
});
