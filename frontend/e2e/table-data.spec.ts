// Table tabs against the real backend: open a table from the explorer, page, filter, sort, edit a
// cell, set NULL, insert a row and delete two selected rows. Every edit shows as staged over the
// grid, and the server's own client shows that nothing reached the database.
import { execFileSync } from 'node:child_process';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';
import { mariadb, psql } from './server-clients';
import { cell, editCell, grid, openTable, range, setNull, toolbar } from './table-grid';

test.describe.configure({ timeout: 150_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

interface Saved {
  id: string;
  name: string;
  host: string;
}

async function openCard(page: Page, name: string): Promise<void> {
  await page.getByRole('list', { name: 'Saved connections' }).getByText(name, { exact: true }).click();
}

/** One "=" filter on a column through the filter editor. */
async function filterEquals(page: Page, column: string, value: string): Promise<void> {
  await toolbar(page)
    .getByRole('button', { name: /^Column filters/ })
    .click();
  const editor = page.getByRole('dialog', { name: 'Column Filters' });
  await editor.getByRole('button', { name: '+ Add filter' }).click();
  await editor.getByRole('combobox', { name: 'Column' }).last().selectOption(column);
  await editor.getByRole('combobox', { name: 'Operator' }).last().selectOption('eq');
  await editor.getByRole('textbox', { name: 'value' }).last().fill(value);
  await expect(range(page)).toHaveText('1-1 of 1');
  await editor.getByRole('button', { name: 'Close' }).click();
}

/** Inserts a row, then selects the two loaded rows under it and stages their deletes. */
async function insertAndDeleteTwo(page: Page): Promise<void> {
  await toolbar(page).getByRole('button', { name: 'Insert row' }).click();
  await expect(page.getByTestId('new-row')).toHaveCount(1);
  await grid(page).getByRole('checkbox', { name: 'Select row 2', exact: true }).click();
  await grid(page).getByRole('checkbox', { name: 'Select row 3', exact: true }).click();
  await expect(page.getByTestId('selected-count')).toHaveText('2 selected');
  await toolbar(page).getByRole('button', { name: 'Actions' }).click();
  await page.getByRole('menuitem', { name: 'Delete selected rows' }).click();
  await expect(grid(page).locator('[data-pending="delete"]')).toHaveCount(2);
  await expect(page.getByTestId('selected-count')).toHaveCount(0);
}

function sqlite(path: string, sql: string): string {
  return execFileSync('sqlite3', [path, sql]).toString().trim();
}

async function demoPath(korvanta: KorvantaServer): Promise<string> {
  const all = await ipc<Saved[]>(korvanta, 'get_connections', {});
  return all.find((c) => c.name === 'Korvanta Demo (SQLite)')?.host ?? '';
}

test('the demo SQLite database: page, filter, sort, edit, NULL, insert and delete, all staged', async ({
  page,
  korvanta,
}) => {
  const path = await demoPath(korvanta);
  const before = sqlite(path, 'SELECT count(*), group_concat(name || "|" || ifnull(phone, "-"), ",") FROM users');
  await openCard(page, 'Korvanta Demo (SQLite)');
  // The explorer offers no table designer yet.
  await expect(page.getByRole('button', { name: 'Create Table' })).toHaveCount(0);

  await openTable(page, 'audit_log');
  await expect(range(page)).toHaveText('1-50 of 500');
  // The first sort guess: the newest created_at first.
  await expect(toolbar(page).getByRole('button', { name: /^Sort rules/ })).toHaveText('Sort rules1');
  await toolbar(page).getByRole('button', { name: 'Next page' }).click();
  await expect(range(page)).toHaveText('51-100 of 500');
  await expect(page.getByTestId('results-page')).toHaveText('2/10');
  await toolbar(page).getByRole('combobox', { name: 'Page size' }).selectOption('100');
  await expect(range(page)).toHaveText('1-100 of 500');
  await expect(page.getByTestId('results-page')).toHaveText('1/5');

  // Sorting by id ascending through the sort editor puts id 1 first.
  await toolbar(page)
    .getByRole('button', { name: /^Sort rules/ })
    .click();
  const sorts = page.getByRole('dialog', { name: 'Sort Rules' });
  await sorts.getByRole('combobox', { name: 'Column' }).selectOption('id');
  await sorts.getByRole('combobox', { name: 'Order' }).selectOption('asc');
  await expect(await cell(page, 0, 'id')).toHaveText('1');
  await sorts.getByRole('button', { name: 'Close' }).click();

  await openTable(page, 'users');
  await filterEquals(page, 'id', '3');
  await expect(await cell(page, 0, 'name')).toHaveText('Priya Raman');
  await editCell(page, 0, 'name', 'Priya R.');
  await setNull(page, 0, 'phone');
  await page.screenshot({ path: test.info().outputPath('sqlite-staged.png') });

  // A NOT NULL number column refuses an empty value and stages nothing. Hiding columns brings it
  // into view.
  await toolbar(page).getByRole('button', { name: 'Show/hide columns' }).click();
  for (const name of ['email', 'role', 'birth_date', 'bio', 'preferences'])
    await page.getByRole('menuitemcheckbox', { name, exact: true }).click();
  await page.keyboard.press('Escape');
  const balance = await cell(page, 0, 'balance');
  await balance.dblclick();
  await balance.getByRole('spinbutton', { name: 'Cell value' }).fill('');
  await balance.getByRole('spinbutton', { name: 'Cell value' }).press('Enter');
  await expect(page.getByTestId('cell-editor-error')).toHaveText('This column cannot be NULL');
  await balance.getByRole('spinbutton', { name: 'Cell value' }).press('Escape');
  await expect(balance).not.toHaveAttribute('data-testid', 'pending-cell');

  // Without the filter the staged values stay on their row, wherever it shows.
  await toolbar(page)
    .getByRole('button', { name: /^Column filters/ })
    .click();
  await page.getByRole('dialog', { name: 'Column Filters' }).getByRole('button', { name: 'Remove filter' }).click();
  await expect(range(page)).not.toHaveText('1-1 of 1');
  await expect(grid(page).getByTestId('pending-cell')).toHaveCount(2);
  await insertAndDeleteTwo(page);
  await editCell(page, 0, 'name', 'Nova Person');
  await page.screenshot({ path: test.info().outputPath('sqlite-insert-delete.png') });

  // A tab dragged onto another takes its place.
  await page.getByRole('tab', { name: /^users/ }).dragTo(page.getByRole('tab', { name: /^audit_log/ }));
  await expect(page.getByRole('tab')).toHaveText(['users', 'audit_log']);

  // Nothing reached the database.
  expect(sqlite(path, 'SELECT count(*), group_concat(name || "|" || ifnull(phone, "-"), ",") FROM users')).toBe(before);
});

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP, 'KV_SERVERS_UP is not set: the PostgreSQL and MariaDB servers are not running');

  const chinookMaria = (sql: string) => mariadb(env('KV_MARIA_CHINOOK_DB'), sql);

  async function connect(page: Page, korvanta: KorvantaServer, input: Record<string, unknown>, password: string) {
    const created = await ipc<{ id: string }>(korvanta, 'create_connection', {
      input: { use_keychain: true, tag_ids: [], ...input },
    });
    await ipc(korvanta, 'save_connection_password', { connectionId: created.id, password });
    await page.reload();
    await openCard(page, String(input.name));
  }

  test('PostgreSQL Chinook: edit, NULL, insert, delete staged; then a new row in Pagila with its enum column', async ({
    page,
    korvanta,
  }) => {
    const chinook = env('KV_PG_CHINOOK_DB');
    const artists = (db: string) =>
      psql(db, "SELECT count(*), md5(string_agg(artist_id || name, ',' ORDER BY artist_id)) FROM artist");
    const before = artists(chinook);
    const albumBefore = psql(chinook, 'SELECT count(*) FROM album');
    await connect(
      page,
      korvanta,
      {
        name: 'E2E Postgres',
        db_type: 'postgresql',
        host: env('KV_PG_HOST'),
        port: Number(env('KV_PG_PORT')),
        username: env('KV_PG_USER'),
        database: chinook,
      },
      env('KV_PG_PASSWORD'),
    );
    await openTable(page, 'album');
    await expect(range(page)).toHaveText(`1-50 of ${albumBefore}`);
    await toolbar(page).getByRole('button', { name: 'Next page' }).click();
    await expect(range(page)).toHaveText(`51-100 of ${albumBefore}`);

    // A value the column cannot take: the server's error in the alert strip, then a good value.
    await toolbar(page)
      .getByRole('button', { name: /^Column filters/ })
      .click();
    const filters = page.getByRole('dialog', { name: 'Column Filters' });
    await filters.getByRole('button', { name: '+ Add filter' }).click();
    await filters.getByRole('combobox', { name: 'Column' }).selectOption('album_id');
    await filters.getByRole('combobox', { name: 'Operator' }).selectOption('gt');
    await filters.getByRole('textbox', { name: 'value' }).fill('not a number');
    const strip = page.getByTestId('table-error');
    await expect(strip).toHaveAttribute('role', 'alert');
    await expect(strip).not.toHaveText('');
    await expect(strip.getByRole('button', { name: 'Retry' })).toBeVisible();
    await filters.getByRole('combobox', { name: 'Operator' }).selectOption('eq');
    await filters.getByRole('textbox', { name: 'value' }).fill('1');
    await expect(range(page)).toHaveText('1-1 of 1');
    await expect(strip).toHaveCount(0);
    await filters.getByRole('button', { name: 'Close' }).click();

    // The foreign-key search offers the referenced rows; picking another artist stages it.
    await expect(page.locator('[data-editor-options="ready"]')).toHaveCount(1);
    const artistCell = await cell(page, 0, 'artist_id');
    await artistCell.dblclick();
    const search = page.getByRole('textbox', { name: 'Search foreign key options' });
    await expect(page.getByTestId('fk-options')).toContainText('AC/DC');
    await search.fill('Accept');
    await search.press('Enter');
    await expect(artistCell).toHaveAttribute('data-testid', 'pending-cell');
    await expect(artistCell).toContainText('2');

    // The reference popover of the loaded value, and "Open": the artist tab with an exact filter.
    const albumTwo = await cell(page, 0, 'title');
    await albumTwo.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'View Row' }).click();
    const detail = page.getByRole('complementary', { name: 'Row detail' });
    await expect(detail).toContainText('For Those About To Rock We Salute You');
    await detail.getByRole('button', { name: 'Close' }).click();
    await artistCell.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Open FK reference' }).click();
    const popover = page.getByRole('dialog', { name: 'Foreign key reference' });
    await expect(popover).toContainText('public.artist');
    await expect(popover).toContainText('AC/DC');
    await popover.getByRole('button', { name: 'Open' }).click();
    await expect(page.getByRole('tab', { name: /^artist/ })).toHaveAttribute('aria-selected', 'true');
    await expect(range(page)).toHaveText('1-1 of 1');
    await toolbar(page)
      .getByRole('button', { name: /^Column filters/ })
      .click();
    await expect(
      page.getByRole('dialog', { name: 'Column Filters' }).getByRole('combobox', { name: 'Operator' }),
    ).toHaveValue('eq');
    await page.getByRole('dialog', { name: 'Column Filters' }).getByRole('button', { name: 'Close' }).click();
    await editCell(page, 0, 'name', 'AC/DC (staged)');
    await toolbar(page)
      .getByRole('button', { name: /^Column filters/ })
      .click();
    await page.getByRole('dialog', { name: 'Column Filters' }).getByRole('button', { name: 'Remove filter' }).click();
    await toolbar(page)
      .getByRole('button', { name: /^Sort rules/ })
      .click();
    const sorts = page.getByRole('dialog', { name: 'Sort Rules' });
    await sorts.getByRole('combobox', { name: 'Order' }).selectOption('asc');
    await expect(await cell(page, 0, 'artist_id')).toHaveText('1');
    await sorts.getByRole('button', { name: 'Close' }).click();
    await setNull(page, 1, 'name');
    await insertAndDeleteTwo(page);
    expect(artists(chinook)).toBe(before);
    expect(psql(chinook, 'SELECT artist_id FROM album WHERE album_id = 1')).toBe('1');

    // Pagila has no rows: a new row is the first row, and setting its title stages just that.
    await page.getByRole('combobox', { name: 'Select database' }).selectOption(env('KV_PG_PAGILA_DB'));
    await openTable(page, 'film');
    await expect(grid(page).getByText('No rows in result set')).toBeVisible();
    await toolbar(page).getByRole('button', { name: 'Insert row' }).click();
    await editCell(page, 0, 'title', 'A New Film');
    // The rating takes the enum's own labels.
    await expect(page.locator('[data-editor-options="ready"]')).toHaveCount(1);
    const rating = await cell(page, 0, 'rating');
    await rating.dblclick();
    const select = rating.getByRole('combobox', { name: 'Cell value' });
    await expect(select.locator('option')).toHaveText(['NULL', 'G', 'PG', 'PG-13', 'R', 'NC-17']);
    await select.selectOption('PG-13');
    await expect(rating).toHaveText('PG-13');
    await expect(rating).toHaveAttribute('data-testid', 'pending-cell');
    await page.screenshot({ path: test.info().outputPath('pagila-insert.png') });
    expect(psql(env('KV_PG_PAGILA_DB'), 'SELECT count(*) FROM film')).toBe('0');
  });

  test('MariaDB Chinook: page, filter, sort, edit, NULL, insert and delete staged', async ({ page, korvanta }) => {
    const artists = () =>
      chinookMaria('SELECT count(*), md5(group_concat(ArtistId, Name ORDER BY ArtistId)) FROM Artist');
    const before = artists();
    const total = chinookMaria('SELECT count(*) FROM Album');
    await connect(
      page,
      korvanta,
      {
        name: 'E2E MariaDB',
        db_type: 'mariadb',
        host: env('KV_MARIA_HOST'),
        port: Number(env('KV_MARIA_PORT')),
        username: env('KV_MARIA_USER'),
        database: env('KV_MARIA_CHINOOK_DB'),
      },
      env('KV_MARIA_PASSWORD'),
    );
    await openTable(page, 'Album');
    await expect(range(page)).toHaveText(`1-50 of ${total}`);
    await toolbar(page).getByRole('button', { name: 'Next page' }).click();
    await expect(range(page)).toHaveText(`51-100 of ${total}`);

    await openTable(page, 'Artist');
    await filterEquals(page, 'ArtistId', '1');
    await editCell(page, 0, 'Name', 'AC/DC (staged)');
    await toolbar(page)
      .getByRole('button', { name: /^Column filters/ })
      .click();
    await page.getByRole('dialog', { name: 'Column Filters' }).getByRole('button', { name: 'Remove filter' }).click();
    await toolbar(page)
      .getByRole('button', { name: /^Sort rules/ })
      .click();
    // No first sort fits these names: the user adds one (the first column, ascending).
    const sorts = page.getByRole('dialog', { name: 'Sort Rules' });
    await sorts.getByRole('button', { name: '+ Add sort' }).click();
    await expect(sorts.getByRole('combobox', { name: 'Order' })).toHaveValue('asc');
    await expect(await cell(page, 0, 'ArtistId')).toHaveText('1');
    await sorts.getByRole('button', { name: 'Close' }).click();
    await setNull(page, 1, 'Name');
    await insertAndDeleteTwo(page);
    await page.screenshot({ path: test.info().outputPath('mariadb-staged.png') });
    expect(artists()).toBe(before);
  });
});
