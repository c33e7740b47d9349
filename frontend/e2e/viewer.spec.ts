// The database viewer against the real backend: open a connection from its card, see the tables,
// run a two-statement script and page through it, cancel a long query, and run queries again from
// the history and the saved-query library. PostgreSQL and MariaDB need the test servers.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { saveServerConnection } from './connections';
import { expect, ipc, test, type Page } from './fixtures';

// Each test walks a whole road through the viewer.
test.describe.configure({ timeout: 120_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

async function openCard(page: Page, name: string): Promise<void> {
  await page.getByRole('list', { name: 'Saved connections' }).getByText(name, { exact: true }).click();
}

async function newQueryTab(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'New query tab' }).click();
  await expect(page.getByTestId('query-editor').locator('.view-lines')).toBeVisible();
}

/** Replaces the active editor's text. */
async function typeScript(page: Page, text: string): Promise<void> {
  const editor = page.getByTestId('query-editor');
  await editor.locator('.view-lines').click();
  await page.keyboard.press('ControlOrMeta+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

const results = (page: Page) => page.getByTestId('multi-result');
const range = (page: Page) => page.getByTestId('results-range');
const pageLabel = (page: Page) => page.getByTestId('results-page');

// A script of two result sets, the first 120 rows long: three pages of 50.
const counting = (extra: string) =>
  `WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 120) SELECT x FROM n;\n${extra}`;

async function runAndPage(page: Page, secondStatement: string): Promise<void> {
  await newQueryTab(page);
  await typeScript(page, counting(secondStatement));
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  await expect(results(page).getByText('Result 1 — 120 rows')).toBeVisible();
  await expect(results(page).getByText(/^Result 2 — 1 row$/)).toBeVisible();
  await expect(range(page)).toHaveText('1-50 of 120');
  await expect(pageLabel(page)).toHaveText('1/3');
  await expect(results(page).getByRole('grid').first().getByRole('gridcell').first()).toHaveText('1');

  await page.getByRole('button', { name: 'Next page' }).click();
  await expect(range(page)).toHaveText('51-100 of 120');
  await expect(pageLabel(page)).toHaveText('2/3');
  await expect(results(page).getByRole('grid').first().getByRole('gridcell').first()).toHaveText('51');
  // Paging runs the script and leaves the tab idle.
  await expect(page.getByRole('button', { name: 'Cancel', exact: true })).toHaveCount(0);

  await page.getByRole('button', { name: 'Next page' }).click();
  await expect(range(page)).toHaveText('101-120 of 120');
  await expect(page.getByRole('button', { name: 'Next page' })).toBeDisabled();
}

test('a list of more tables than it shows is as tall before its rows are drawn as after', async ({
  page,
  korvanta,
}) => {
  const file = join(korvanta.home, 'many-tables.db');
  const tables = 300;
  const create = Array.from({ length: tables }, (_, i) => `CREATE TABLE t${i} (id INTEGER);`).join('');
  execFileSync('sqlite3', [file], { input: `BEGIN;${create}COMMIT;` });
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Many tables', db_type: 'sqlite', host: file, use_keychain: true, tag_ids: [] },
  });
  await page.reload();
  await openCard(page, 'Many tables');
  const list = page.getByRole('list', { name: 'Tables' });
  await expect(list.getByText('t0', { exact: true })).toBeVisible();
  // The rows not drawn count with the height a drawn row has, so drawing them moves nothing.
  const { total, row, drawn } = await list.evaluate((ul) => ({
    total: ul.getBoundingClientRect().height,
    row: ul.querySelector('li')!.getBoundingClientRect().height,
    drawn: ul.querySelectorAll('li').length,
  }));
  expect(drawn).toBeLessThan(tables);
  expect(total).toBe(tables * row);
});

test('the demo SQLite connection: tables, a two-statement script with paging, history and saved queries', async ({
  page,
}) => {
  await openCard(page, 'Korvanta Demo (SQLite)');
  await expect(page).toHaveTitle('Korvanta Demo (SQLite)');
  const tables = page.getByRole('list', { name: 'Tables' });
  await expect(tables.getByText('users', { exact: true })).toBeVisible();
  await expect(tables.getByText('orders', { exact: true })).toBeVisible();
  // One database and one schema: no selector row.
  await expect(page.getByRole('combobox', { name: 'Select schema' })).toHaveCount(0);
  await expect(
    page.getByText('Select a table from the tree to browse its data, or open a new query tab'),
  ).toBeVisible();

  await runAndPage(page, 'SELECT count(*) AS n FROM users');

  // A failing statement is a red notice, not a rejection.
  await typeScript(page, 'SELECT 1 AS one; SELECT * FROM no_such_table');
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  await expect(results(page).getByRole('alert')).toContainText('no such table');

  // A rejected run shows its text on the tab.
  await typeScript(page, '-- only a comment');
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  await expect(page.getByTestId('query-error')).toHaveText('Query cannot be empty');

  // A changing statement later in the script still asks first; Cancel runs nothing.
  await typeScript(page, 'SELECT 1; DELETE FROM audit_log');
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Destructive Query' });
  await expect(dialog.getByText('This query will modify your database. This action cannot be undone.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toHaveCount(0);

  // Run again from the history: a new tab runs it.
  await page.getByRole('button', { name: 'Query history' }).click();
  const menu = page.getByRole('dialog', { name: 'Query history list' });
  const entry = menu.getByRole('listitem').filter({ hasText: 'count(*) AS n FROM users' });
  await expect(entry).toBeVisible();
  await entry.hover();
  await entry.getByRole('button', { name: 'Run query from history' }).click();
  await expect(page.getByRole('tab', { name: /Query 2/ })).toHaveAttribute('aria-selected', 'true');
  await expect(results(page).getByText('Result 1 — 120 rows')).toBeVisible();

  // Save the query, then take it back from the Queries view into a fresh tab and run it.
  await page.getByRole('button', { name: 'Save query' }).click();
  const save = page.getByRole('dialog', { name: 'Save Query' });
  await save.getByRole('button', { name: 'Save' }).click();
  await expect(save.getByText('Name is required')).toBeVisible();
  await save.getByLabel('Query name').fill('Counting users');
  await save.getByLabel('Folder').fill('reports');
  await save.getByRole('button', { name: 'Save' }).click();
  await expect(save).toHaveCount(0);

  await page.getByRole('button', { name: 'Queries', exact: true }).click();
  const panel = page.getByTestId('queries-panel');
  await expect(panel.getByText('count(*) AS n FROM users').first()).toBeVisible();
  await panel.getByLabel('History/Saved').selectOption('saved');
  await panel.getByText('Counting users').click();
  await newQueryTab(page);
  await panel.getByText('Counting users').click();
  await expect(page.getByTestId('query-editor')).toContainText('SELECT count(*) AS n FROM users');
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  await expect(results(page).getByText('Result 1 — 120 rows')).toBeVisible();

  // Home disconnects; the viewer starts empty next time.
  await page.getByRole('button', { name: 'Home' }).click();
  await openCard(page, 'Korvanta Demo (SQLite)');
  await expect(page.getByRole('tab')).toHaveCount(0);
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('users', { exact: true })).toBeVisible();
});

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP, 'KV_SERVERS_UP is not set: the PostgreSQL and MariaDB servers are not running');

  test('PostgreSQL with a session password: tables, paging, cancel of a long query', async ({ page, korvanta }) => {
    await saveServerConnection(korvanta, 'E2E Postgres', 'postgresql', 'KV_PG', env('KV_PG_CHINOOK_DB'));
    await page.reload();
    await openCard(page, 'E2E Postgres');
    const prompt = page.getByRole('dialog', { name: 'Enter password' });
    await expect(prompt.getByText('“E2E Postgres” has keychain disabled.', { exact: false })).toBeVisible();
    await prompt.getByRole('textbox', { name: 'Password' }).fill(env('KV_PG_PASSWORD'));
    await prompt.getByRole('button', { name: 'Connect' }).click();

    const tables = page.getByRole('list', { name: 'Tables' });
    await expect(tables.getByText(/^album$/i)).toBeVisible();
    await expect(page.getByRole('combobox', { name: 'Select database' })).toHaveValue(env('KV_PG_CHINOOK_DB'));

    await runAndPage(page, 'SELECT current_database() AS db');

    await typeScript(page, 'SELECT pg_sleep(30)');
    await page.getByRole('button', { name: 'Run Query', exact: true }).click();
    const cancel = page.getByRole('button', { name: 'Cancel', exact: true });
    await expect(cancel).toBeVisible();
    await cancel.click();
    await expect(page.getByText('Query cancelled')).toBeVisible();
    await expect(cancel).toHaveCount(0, { timeout: 10_000 });

    // Another database: the session is opened again there, and its catalogue replaces the old one.
    await page.getByRole('combobox', { name: 'Select database' }).selectOption(env('KV_PG_DB'));
    await expect(tables.getByText(/^album$/i)).toHaveCount(0);
    const name = `viewer_e2e_${Date.now()}`;
    const execute = async (sql: string) => {
      await typeScript(page, sql);
      await page.getByRole('button', { name: 'Run Query', exact: true }).click();
      await page.getByRole('dialog', { name: 'Destructive Query' }).getByRole('button', { name: 'Execute' }).click();
    };
    await execute(`CREATE TABLE ${name} (a int)`);
    await expect(tables.getByText(name, { exact: true })).toBeVisible();
    await execute(`DROP TABLE ${name}`);
    await expect(tables.getByText(name, { exact: true })).toHaveCount(0);
  });

  test('MariaDB with a stored password: tables, paging, and a run from the history', async ({ page, korvanta }) => {
    await saveServerConnection(korvanta, 'E2E MariaDB', 'mariadb', 'KV_MARIA', env('KV_MARIA_CHINOOK_DB'), {
      keychain: true,
    });
    await page.reload();
    await openCard(page, 'E2E MariaDB');

    const tables = page.getByRole('list', { name: 'Tables' });
    await expect(tables.getByText(/^album$/i)).toBeVisible();

    await runAndPage(page, 'SELECT DATABASE() AS db');

    await page.getByRole('button', { name: 'Query history' }).click();
    const entry = page.getByRole('dialog', { name: 'Query history list' }).getByRole('listitem').first();
    await entry.hover();
    await entry.getByRole('button', { name: 'Run query from history' }).click();
    await expect(page.getByRole('tab', { name: /Query 2/ })).toHaveAttribute('aria-selected', 'true');
    await expect(results(page).getByText(/^Result 2 — 1 row$/)).toBeVisible();
    await expect(results(page).getByRole('grid').nth(1).getByRole('gridcell').first()).toHaveText(
      env('KV_MARIA_CHINOOK_DB'),
    );
  });
});
