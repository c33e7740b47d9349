// The viewer's Objects view on PostgreSQL with the Pagila schema: every kind listed, one object of
// each opened in its tab, a routine's source read, DDL copied to the clipboard and dependencies
// shown; a refused lookup shows the server's text with a retry. SQLite offers no Objects view.
import { openPagila as openPagilaDb } from './connections';
import { expect, test, type KorvantaServer, type Page } from './fixtures';

test.describe.configure({ timeout: 120_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

async function openPagila(page: Page, korvanta: KorvantaServer): Promise<void> {
  await openPagilaDb(page, korvanta);
  await page.getByRole('button', { name: 'Objects', exact: true }).click();
}

const chooser = (page: Page) => page.getByRole('combobox', { name: 'Object type' });

/** Picks a kind and opens the row whose shown name is `name`; the tab shows its details. */
async function openObject(page: Page, kind: string, name: string): Promise<void> {
  await chooser(page).selectOption({ label: kind });
  await page.getByRole('list', { name: kind }).getByText(name, { exact: true }).click();
  await expect(page.getByRole('tab', { selected: true })).toContainText(name.replace(/\(.*$/, ''));
}

const details = (page: Page) => page.getByTestId('object-details');

async function rowMenu(page: Page, kind: string, name: string, entry: string): Promise<void> {
  const row = page.getByRole('list', { name: kind }).getByRole('listitem').filter({ hasText: name }).first();
  await row.click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: entry }).click();
}

test('SQLite offers no Objects view', async ({ page }) => {
  await page
    .getByRole('list', { name: 'Saved connections' })
    .getByText('Korvanta Demo (SQLite)', { exact: true })
    .click();
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('users', { exact: true })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Objects', exact: true })).toHaveCount(0);
});

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP || env('KV_PG_PAGILA_DB') === '', 'the PostgreSQL server with Pagila is not running');

  test('Pagila: each kind listed and opened, source read, DDL copied, dependencies shown', async ({
    page,
    korvanta,
    context,
  }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: korvanta.origin });
    await openPagila(page, korvanta);

    // No TimescaleDB on this server: nine kinds, functions first.
    await expect(chooser(page)).toHaveValue('functions');
    await expect(chooser(page).locator('option')).toHaveText([
      'Functions',
      'Triggers',
      'Sequences',
      'Enums',
      'Extensions',
      'Indexes',
      'Constraints',
      'Procedures',
      'Roles',
    ]);

    // Functions show their input signature; the details pair every argument with its own type.
    const functions = page.getByRole('list', { name: 'Functions' });
    await expect(functions.getByText('film_in_stock(integer, integer)', { exact: true })).toBeVisible();
    await expect(functions.getByText('last_updated', { exact: true })).toBeVisible();
    await openObject(page, 'Functions', 'film_in_stock(integer, integer)');
    await expect(details(page).getByText('3 total')).toBeVisible();
    const outArg = details(page).locator('.kv-detail__arg').filter({ hasText: 'p_film_count' });
    await expect(outArg).toContainText('OUT');
    await expect(outArg).toContainText('integer');
    const source = details(page).getByTestId('sql-source');
    await expect(source.locator('tr').first()).toContainText('CREATE OR REPLACE FUNCTION public.film_in_stock');
    await expect(source.locator('tr').first().locator('td').first()).toHaveText('1');
    await expect(source.locator('.kv-sql--keyword', { hasText: /^CREATE$/ }).first()).toBeVisible();
    await expect(source.locator('.kv-sql--type', { hasText: /^integer$/ }).first()).toBeVisible();
    await expect(source.getByRole('button', { name: /Show all/ })).toHaveCount(0);

    // The filter works on the loaded list; nothing matching says so.
    await page.getByRole('button', { name: 'Search Functions' }).click();
    const filter = page.getByPlaceholder('Filter functions…');
    await filter.fill('INVENTORY');
    await expect(functions.getByRole('listitem')).toHaveCount(2);
    await filter.fill('zzz');
    await expect(page.getByText('No functions matching "zzz"')).toBeVisible();
    await page.getByRole('button', { name: 'Search Functions' }).click();
    await expect(functions.getByRole('listitem')).toHaveCount(9);

    // Copy DDL puts the server's text on the clipboard.
    await rowMenu(page, 'Functions', 'last_day', 'Copy DDL');
    await expect
      .poll(() => page.evaluate(() => navigator.clipboard.readText()))
      .toContain('CREATE OR REPLACE FUNCTION public.last_day');

    // The trigger function's dependents: the triggers that call it; Proceed waits for the box.
    await rowMenu(page, 'Functions', 'last_updated', 'Dependencies');
    const dialog = page.getByRole('dialog', { name: 'Dependencies' });
    await expect(
      dialog.getByText('The following depend on this object and will be removed with CASCADE:'),
    ).toBeVisible();
    // Named as the user knows them: each trigger with its table.
    await expect(dialog.getByRole('list', { name: 'Dependent objects' })).toContainText(
      'trigger last_updated on public.actor',
    );
    await expect(dialog.getByRole('button', { name: 'Proceed' })).toBeDisabled();
    await dialog.getByRole('checkbox', { name: 'I understand these will be dropped.' }).check();
    await expect(dialog.getByRole('button', { name: 'Proceed' })).toBeEnabled();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);

    await openObject(page, 'Triggers', 'film_fulltext_trigger');
    await expect(details(page).getByText('public.film', { exact: true })).toBeVisible();
    await expect(details(page).getByText('Enabled')).toBeVisible();
    await expect(details(page).getByTestId('sql-source')).toContainText('CREATE TRIGGER film_fulltext_trigger');

    await openObject(page, 'Sequences', 'actor_actor_id_seq');
    await expect(details(page).getByText('Sequence Values')).toBeVisible();
    await expect(details(page).getByText('1 / 9223372036854775807')).toBeVisible();
    await rowMenu(page, 'Sequences', 'actor_actor_id_seq', 'Copy DDL');
    await expect
      .poll(() => page.evaluate(() => navigator.clipboard.readText()))
      .toBe(
        'CREATE SEQUENCE "public"."actor_actor_id_seq"\n  AS bigint\n  INCREMENT BY 1\n  MINVALUE 1\n' +
          '  MAXVALUE 9223372036854775807\n  START WITH 1\n  CACHE 1\n  NO CYCLE',
      );

    await openObject(page, 'Enums', 'mpaa_rating');
    await expect(details(page).getByText('5 labels')).toBeVisible();
    await expect(details(page).getByText('NC-17', { exact: true })).toBeVisible();
    // The enum's dependents are named as the user knows them.
    await rowMenu(page, 'Enums', 'mpaa_rating', 'Dependencies');
    await expect(dialog.getByRole('list', { name: 'Dependent objects' })).toContainText('table public.film');
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);

    await openObject(page, 'Extensions', 'plpgsql');
    await expect(details(page).getByText('PL/pgSQL procedural language')).toBeVisible();

    await openObject(page, 'Indexes', 'film_fulltext_idx');
    await expect(details(page).locator('.kv-detail__value', { hasText: /^gist$/ })).toBeVisible();
    await expect(details(page).getByTestId('sql-source')).toContainText('USING gist (fulltext)');

    // Pagila's only check constraint belongs to a domain, and it has no procedures.
    await chooser(page).selectOption({ label: 'Constraints' });
    await expect(page.getByText('No constraints found')).toBeVisible();
    await chooser(page).selectOption({ label: 'Procedures' });
    await expect(page.getByText('No procedures found')).toBeVisible();

    await openObject(page, 'Roles', env('KV_PG_USER'));
    await expect(details(page).getByText('Can login')).toBeVisible();
    await expect(details(page).getByText('Never')).toBeVisible();
    // A role has no DDL to copy, so its menu offers none; a lookup the server refuses is shown
    // with a retry, and dismissed.
    const roleRow = page
      .getByRole('list', { name: 'Roles' })
      .getByRole('listitem')
      .filter({ hasText: env('KV_PG_USER') })
      .first();
    await roleRow.click({ button: 'right' });
    await expect(page.getByRole('menu').getByRole('menuitem', { name: 'Dependencies' })).toBeVisible();
    await expect(page.getByRole('menu').getByRole('menuitem', { name: 'Copy DDL' })).toHaveCount(0);
    await page.keyboard.press('Escape');
    await rowMenu(page, 'Roles', env('KV_PG_USER'), 'Dependencies');
    const failure = page.getByRole('alert').filter({ hasText: 'Dependencies failed' });
    await expect(failure).toContainText('Unsupported object type: role');
    await failure.getByRole('button', { name: 'Retry' }).click();
    await expect(failure).toContainText('Unsupported object type: role');
    await failure.getByRole('button', { name: 'Dismiss' }).click();
    await expect(failure).toHaveCount(0);

    // Each opened object kept its own tab; one of them comes back forward with its page.
    await expect(page.getByRole('tab')).toHaveCount(7);
    await page.getByRole('tab', { name: /film_in_stock/ }).click();
    await expect(details(page).getByText('3 total')).toBeVisible();
    await expect(page.getByRole('img', { name: 'object icon: functions' })).toBeVisible();
  });
});
