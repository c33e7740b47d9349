// The explorer's table menu and the Pending Changes panel against real databases: imports and
// table changes staged, committed from the panel and read back with the engine's own client; a
// refused change stops the run; every export format downloads a file that opens; VACUUM runs.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync, strFromU8 } from 'fflate';
import { openConnection, saveServerConnection } from './connections';
import { tableMenu } from './explorer';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';
import { panel, showPanel } from './pending-changes';
import { mariadb, psql } from './server-clients';
import { cell, editCell, grid, openTable, range, setNull, toolbar } from './table-grid';

test.describe.configure({ timeout: 120_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

// The script goes on standard input: a leading "--" comment would read as an option.
const sqlite = (file: string, sql: string) => execFileSync('sqlite3', [file], { input: sql, encoding: 'utf8' }).trim();

function newSqliteFile(korvanta: KorvantaServer, name: string, sql: string): string {
  const file = join(korvanta.home, name);
  sqlite(file, sql);
  return file;
}

/** Opens the import dialog of a table, picks the file through the in-page path field and stages it. */
async function importFile(page: Page, table: string, file: string, preview: string): Promise<void> {
  await tableMenu(page, table, 'Import data (CSV/JSON)');
  const dialog = page.getByRole('dialog', { name: /^Import into / });
  await dialog.getByRole('button', { name: 'Choose file' }).click();
  await page.getByTestId('path-picker-input').fill(file);
  await page.getByTestId('path-picker-ok').click();
  await expect(dialog.getByText(preview)).toBeVisible();
  await dialog.getByRole('button', { name: 'Stage import' }).click();
  await expect(dialog).toHaveCount(0);
}

/** The panel opens over the grid's rows whenever a change is staged; its button folds it away. */
async function hidePanel(page: Page): Promise<void> {
  if (await panel(page).isVisible()) await page.getByRole('button', { name: 'Changes queue' }).click();
  await expect(panel(page)).toHaveCount(0);
}
const entry = (page: Page, label: string) => panel(page).getByRole('listitem', { name: label });

test('SQLite: imports and an Empty Table commit from the panel; a refused change stops the run', async ({
  page,
  korvanta,
}) => {
  const db = newSqliteFile(
    korvanta,
    'shop.db',
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT); INSERT INTO items VALUES (1, 'old', 'a');" +
      'CREATE TABLE logs (n INTEGER); INSERT INTO logs VALUES (1), (2);',
  );
  await ipc(korvanta, 'create_connection', { input: { name: 'Shop file', db_type: 'sqlite', host: db, tag_ids: [] } });
  const good = join(korvanta.home, 'good.csv');
  // Values travel as text: the leading zeros of 0042 survive in the text column.
  writeFileSync(good, 'id,name,code\n10,"Bolt, small",0042\n\n11,Nut,\n');
  const clash = join(korvanta.home, 'clash.json');
  writeFileSync(clash, JSON.stringify([{ id: 1, name: 'dup', code: 'x' }]));

  await openConnection(page, 'Shop file', 'items');
  await importFile(page, 'items', good, 'Preview (2 rows × 3 columns)');
  await showPanel(page);
  await expect(entry(page, 'Import 2 rows into main.items')).toBeVisible();
  await importFile(page, 'items', clash, 'Preview (1 rows × 3 columns)');
  await tableMenu(page, 'logs', 'Empty Table');
  await page.getByRole('dialog', { name: 'Empty Table: logs' }).getByRole('button', { name: 'Empty Table' }).click();
  await expect((await showPanel(page)).getByRole('button', { name: /Commit All \(3\)/ })).toBeEnabled();

  await (await showPanel(page)).getByRole('button', { name: 'SQL', exact: true }).click();
  await expect(
    panel(page).getByText(
      'INSERT INTO "main"."items" ("id", "name", "code") VALUES (\'10\', \'Bolt, small\', \'0042\'), (\'11\', \'Nut\', NULL)',
    ),
  ).toBeVisible();
  await panel(page).getByRole('button', { name: 'Visual', exact: true }).click();

  await (await showPanel(page)).getByRole('button', { name: /Commit All/ }).click();
  await expect(page.getByText(/^Change failed: .*UNIQUE constraint failed: items\.id/)).toBeVisible();
  await expect(page.getByText('1 change(s) committed')).toBeVisible();
  const entries = panel(page).getByRole('listitem');
  await expect(entries.nth(0)).toHaveAttribute('data-status', 'committed');
  await expect(entries.nth(1)).toHaveAttribute('data-status', 'failed');
  await expect(entries.nth(2)).toHaveAttribute('data-status', 'pending');
  expect(sqlite(db, 'SELECT id, name, quote(code) FROM items ORDER BY id')).toBe(
    "1|old|'a'\n10|Bolt, small|'0042'\n11|Nut|NULL",
  );
  expect(sqlite(db, 'SELECT count(*) FROM logs')).toBe('2');
  await page.screenshot({ path: test.info().outputPath('panel-after-failure.png') });

  // The entry left pending commits on its own with Ctrl+S.
  await page.keyboard.press('Control+s');
  await expect(entries.nth(2)).toHaveAttribute('data-status', 'committed');
  expect(sqlite(db, 'SELECT count(*) FROM logs')).toBe('0');
  await expect((await showPanel(page)).getByRole('button', { name: /Commit All \(0\)/ })).toBeDisabled();
});

test('SQLite: a BLOB shows its bytes in hex, edits as hex and is written back as those bytes', async ({
  page,
  korvanta,
}) => {
  const db = newSqliteFile(
    korvanta,
    'bytes.db',
    "CREATE TABLE files (id INTEGER PRIMARY KEY, data BLOB); INSERT INTO files VALUES (1, x'00ff10');",
  );
  await ipc(korvanta, 'create_connection', { input: { name: 'Bytes file', db_type: 'sqlite', host: db, tag_ids: [] } });
  await openConnection(page, 'Bytes file', 'files');
  await page.getByRole('list', { name: 'Tables' }).getByText('files', { exact: true }).click();
  const grid = page.getByRole('grid');
  const head = grid
    .locator('[role="columnheader"][data-col]')
    .filter({ has: page.locator('.kv-dgrid__head-name').getByText('data', { exact: true }) });
  const data = grid.locator(`[data-row="0"][data-col="${await head.getAttribute('data-col')}"]`);
  await expect(data).toHaveText('\\x00ff10');
  await data.dblclick();
  const field = data.getByRole('textbox', { name: 'Cell value' });
  await expect(field).toHaveValue('\\x00ff10');
  await field.fill('\\xcafe00');
  await field.press('Enter');
  await expect(data).toHaveAttribute('data-testid', 'pending-cell');
  await (await showPanel(page)).getByRole('button', { name: /Commit All \(1\)/ }).click();
  await expect(page.getByText('1 change(s) committed')).toBeVisible();
  expect(sqlite(db, 'SELECT quote(data) FROM files')).toBe("X'CAFE00'");
});

test('SQLite: a dropped table leaves the explorer; the staged items of a schema comparison commit', async ({
  page,
  korvanta,
}) => {
  const target = newSqliteFile(
    korvanta,
    'target.db',
    'CREATE TABLE keep (id INTEGER); CREATE TABLE gone (id INTEGER);',
  );
  const source = newSqliteFile(
    korvanta,
    'source.db',
    'CREATE TABLE keep (id INTEGER); CREATE TABLE gone (id INTEGER); CREATE TABLE added (id INTEGER PRIMARY KEY, label TEXT);',
  );
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Target file', db_type: 'sqlite', host: target, tag_ids: [] },
  });
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Source file', db_type: 'sqlite', host: source, tag_ids: [] },
  });
  await openConnection(page, 'Target file', 'keep');

  await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Tools' }).click();
  await page.getByRole('combobox', { name: 'Operation' }).selectOption('Schema Diff');
  await page.getByRole('combobox', { name: 'Source connection' }).selectOption({ label: 'Source file' });
  await expect(page.getByRole('combobox', { name: 'Source schema' })).toHaveValue('main');
  await page.getByRole('button', { name: 'Run diff' }).click();
  await page.getByRole('button', { name: /^Stage \d+ safe items?$/ }).click();

  await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Explorer' }).click();
  await tableMenu(page, 'gone', 'Delete Table');
  await page.getByRole('dialog', { name: 'Delete Table: gone' }).getByRole('button', { name: 'Delete Table' }).click();
  await showPanel(page);
  await expect(entry(page, 'Drop Table: main.gone')).toBeVisible();
  await (await showPanel(page)).getByRole('button', { name: /Commit All/ }).click();
  await expect(page.getByText(/^\d+ change\(s\) committed$/)).toBeVisible();
  await expect(
    panel(page)
      .getByRole('listitem')
      .filter({ has: page.getByTitle('Failed') }),
  ).toHaveCount(0);
  expect(sqlite(target, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")).toBe('added\nkeep');
  // The explorer reloaded its catalogue: the new table shows, the dropped one is gone.
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('added', { exact: true })).toBeVisible();
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('gone', { exact: true })).toHaveCount(0);
});

test('SQLite: each export format downloads a file that opens', async ({ page, korvanta }) => {
  const db = newSqliteFile(
    korvanta,
    'export.db',
    'CREATE TABLE "odd name" (id INTEGER, note TEXT); INSERT INTO "odd name" VALUES (-5, \'=1+1\'), (2, \'a|b\'), (3, NULL);',
  );
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Export file', db_type: 'sqlite', host: db, tag_ids: [] },
  });
  await openConnection(page, 'Export file', 'odd name');

  const download = async (item: string) => {
    const waiting = page.waitForEvent('download');
    await tableMenu(page, 'odd name', item);
    const file = await waiting;
    const path = join(korvanta.home, file.suggestedFilename());
    await file.saveAs(path);
    return { name: file.suggestedFilename(), path };
  };

  const csv = await download('Export data (CSV)');
  expect(csv.name).toBe('main.odd name.csv');
  expect(readFileSync(csv.path, 'utf8')).toBe("id,note\n-5,'=1+1\n2,a|b\n3,");
  await expect(page.getByText('Exported 3 rows as CSV')).toBeVisible();

  const json = await download('Export data (JSON)');
  expect(JSON.parse(readFileSync(json.path, 'utf8'))).toEqual([
    { id: -5, note: '=1+1' },
    { id: 2, note: 'a|b' },
    { id: 3, note: null },
  ]);

  // The script runs on the engine and gives the same rows back.
  const sql = await download('Export data (SQL)');
  const copy = newSqliteFile(korvanta, 'copy.db', 'CREATE TABLE "odd name" (id INTEGER, note TEXT);');
  sqlite(copy, readFileSync(sql.path, 'utf8'));
  expect(sqlite(copy, 'SELECT id, quote(note) FROM "odd name" ORDER BY id')).toBe("-5|'=1+1'\n2|'a|b'\n3|NULL");

  const md = await download('Export data (Markdown)');
  expect(readFileSync(md.path, 'utf8')).toBe(
    '| id | note |\n| --- | --- |\n| -5 | =1+1 |\n| 2 | a\\|b |\n| 3 | *NULL* |',
  );

  const xlsx = await download('Export data (Excel)');
  expect(xlsx.name).toBe('main.odd name.xlsx');
  const entries = unzipSync(new Uint8Array(readFileSync(xlsx.path)));
  expect(Object.keys(entries)).toContain('xl/worksheets/sheet1.xml');
  const sheetPath = join(korvanta.home, 'sheet1.xml');
  writeFileSync(sheetPath, strFromU8(entries['xl/worksheets/sheet1.xml']!));
  // xmllint refuses a malformed document; the cells read back in order.
  execFileSync('xmllint', ['--noout', sheetPath]);
  const sheet = readFileSync(sheetPath, 'utf8');
  const texts = [...sheet.matchAll(/<t(?: [^>]*)?>([^<]*)<\/t>/g)].map((m) => m[1]);
  expect(texts).toEqual(['id', 'note', '-5', '=1+1', '2', 'a|b', '3', '']);
});

test('SQLite: a table tab exports its loaded rows and streams the whole table; the menu opens it in a new tab', async ({
  page,
  korvanta,
}) => {
  const db = newSqliteFile(
    korvanta,
    'tab-export.db',
    'CREATE TABLE "odd name" (id INTEGER, note TEXT); INSERT INTO "odd name" VALUES (-5, \'=1+1\'), (2, \'a|b\'), (3, NULL);',
  );
  await ipc(korvanta, 'create_connection', { input: { name: 'Tab export', db_type: 'sqlite', host: db, tag_ids: [] } });
  await openConnection(page, 'Tab export', 'odd name');

  // "Open in new tab" opens another tab of the table each time, beside the one a click opens.
  await openTable(page, 'odd name');
  await tableMenu(page, 'odd name', 'Open in new tab');
  await expect(page.getByRole('tab', { name: /^odd name/ })).toHaveCount(2);
  await expect(page.getByRole('tab', { name: /^odd name/ }).nth(1)).toHaveAttribute('aria-selected', 'true');
  await expect(range(page)).toHaveText('1-3 of 3');

  const exportMenu = async (item: string) => {
    await toolbar(page).getByRole('button', { name: 'Export' }).click();
    await page.getByRole('menu', { name: 'Export' }).getByRole('menuitem', { name: item, exact: true }).click();
  };
  // The loaded page, in the grid's order (the first sort guess puts the highest id first).
  const files: Record<string, string> = {};
  for (const [item, ext] of [
    ['JSON', 'json'],
    ['CSV', 'csv'],
    ['SQL', 'sql'],
    ['Markdown', 'md'],
    ['Excel', 'xlsx'],
  ] as const) {
    const waiting = page.waitForEvent('download');
    await exportMenu(item);
    const file = await waiting;
    expect(file.suggestedFilename()).toBe(`odd name.${ext}`);
    files[ext] = join(korvanta.home, `page.${ext}`);
    await file.saveAs(files[ext]);
    await expect(page.getByText(`Exported 3 rows as ${item}`).last()).toBeVisible();
  }
  expect(readFileSync(files.csv!, 'utf8')).toBe("id,note\n3,\n2,a|b\n-5,'=1+1");
  const copy = newSqliteFile(korvanta, 'tab-copy.db', 'CREATE TABLE "odd name" (id INTEGER, note TEXT);');
  sqlite(copy, readFileSync(files.sql!, 'utf8'));
  expect(sqlite(copy, 'SELECT id, quote(note) FROM "odd name" ORDER BY id')).toBe("-5|'=1+1'\n2|'a|b'\n3|NULL");
  expect(Object.keys(unzipSync(new Uint8Array(readFileSync(files.xlsx!))))).toContain('xl/worksheets/sheet1.xml');

  // Every row of the table, streamed by the backend through the export dialog; the name with a
  // space in it is quoted for the engine.
  await exportMenu('Export all rows to file…');
  const dialog = page.getByRole('dialog', { name: 'Export all rows to file' });
  const whole = join(korvanta.home, 'whole.jsonl');
  await dialog.getByRole('combobox', { name: 'Format' }).selectOption({ label: 'JSON Lines' });
  await dialog.getByRole('button', { name: 'Choose file…' }).click();
  await page.getByTestId('path-picker-input').fill(whole);
  await page.getByTestId('path-picker-ok').click();
  await dialog.getByRole('button', { name: 'Export', exact: true }).click();
  await expect(dialog.getByTestId('export-done')).toHaveText('3 rows written');
  await page.screenshot({ path: test.info().outputPath('table-export-all.png') });
  expect(
    readFileSync(whole, 'utf8')
      .trim()
      .split('\n')
      .map((line) => JSON.parse(line) as unknown),
  ).toEqual([
    { id: -5, note: '=1+1' },
    { id: 2, note: 'a|b' },
    { id: 3, note: null },
  ]);
});

/** A scratch table of four rows on one engine, read back through that engine's own client. */
interface GridTarget {
  connection: string;
  password?: string;
  /** The schema to choose when the explorer opens on another (MySQL/MariaDB start on the first database). */
  schema?: string;
  /** Rows of a query, fields joined by "|". */
  rows: (sql: string) => string;
  drop: () => void;
}

const GRID_ROWS =
  "INSERT INTO grid_items (label, note) VALUES ('alpha', 'n1'), ('beta', 'n2'), ('gamma', 'n3'), ('delta', 'n4');";

const GRID_ENGINES: { name: string; servers: boolean; setup: (korvanta: KorvantaServer) => Promise<GridTarget> }[] = [
  {
    name: 'SQLite',
    servers: false,
    setup: async (korvanta) => {
      const db = newSqliteFile(
        korvanta,
        'grid.db',
        `CREATE TABLE grid_items (k INTEGER PRIMARY KEY, label TEXT NOT NULL, note TEXT); ${GRID_ROWS}`,
      );
      await ipc(korvanta, 'create_connection', {
        input: { name: 'Grid file', db_type: 'sqlite', host: db, tag_ids: [] },
      });
      return { connection: 'Grid file', rows: (sql) => sqlite(db, sql), drop: () => {} };
    },
  },
  {
    name: 'PostgreSQL',
    servers: true,
    setup: async (korvanta) => {
      const db = env('KV_PG_DB');
      psql(db, 'DROP TABLE IF EXISTS grid_items');
      psql(db, `CREATE TABLE grid_items (k serial PRIMARY KEY, label text NOT NULL, note text); ${GRID_ROWS}`);
      await saveServerConnection(korvanta, 'PG grid', 'postgresql', 'KV_PG', db);
      return {
        connection: 'PG grid',
        password: env('KV_PG_PASSWORD'),
        rows: (sql) => psql(db, sql),
        drop: () => psql(db, 'DROP TABLE IF EXISTS grid_items'),
      };
    },
  },
  {
    name: 'MariaDB',
    servers: true,
    setup: async (korvanta) => {
      const db = env('KV_MARIA_DB');
      mariadb(db, 'DROP TABLE IF EXISTS grid_items');
      mariadb(
        db,
        `CREATE TABLE grid_items (k INT AUTO_INCREMENT PRIMARY KEY, label TEXT NOT NULL, note TEXT); ${GRID_ROWS}`,
      );
      await saveServerConnection(korvanta, 'Maria grid', 'mariadb', 'KV_MARIA', db);
      return {
        connection: 'Maria grid',
        password: env('KV_MARIA_PASSWORD'),
        schema: db,
        rows: (sql) => mariadb(db, sql).replace(/\t/g, '|'),
        drop: () => mariadb(db, 'DROP TABLE IF EXISTS grid_items'),
      };
    },
  },
];

const GRID_READBACK = "SELECT k, label, coalesce(note, '-') FROM grid_items ORDER BY k";

for (const engine of GRID_ENGINES) {
  test(`${engine.name}: cell edits, a new row and two deleted rows commit from the panel`, async ({
    page,
    korvanta,
  }) => {
    test.skip(engine.servers && !SERVERS_UP, 'KV_SERVERS_UP is not set: the test servers are not running');
    const target = await engine.setup(korvanta);
    try {
      // MariaDB opens on the connection's own database, whose tables are listed at once.
      await openConnection(page, target.connection, 'grid_items', target.password);
      if (target.schema)
        await expect(page.getByRole('combobox', { name: 'Select database' })).toHaveValue(target.schema);
      await openTable(page, 'grid_items');
      await expect(range(page)).toHaveText('1-4 of 4');
      await expect(await cell(page, 0, 'label')).toHaveText('alpha');
      await editCell(page, 0, 'label', 'alpha (edited)');
      await hidePanel(page);
      await setNull(page, 1, 'note');
      // The new row comes first; it sets only its label and leaves the key to the database.
      await toolbar(page).getByRole('button', { name: 'Insert row' }).click();
      await expect(page.getByTestId('new-row')).toHaveCount(1);
      await editCell(page, 0, 'label', 'omega');
      await hidePanel(page);
      await grid(page).getByRole('checkbox', { name: 'Select row 4', exact: true }).click();
      await grid(page).getByRole('checkbox', { name: 'Select row 5', exact: true }).click();
      await toolbar(page).getByRole('button', { name: 'Actions' }).click();
      await page.getByRole('menuitem', { name: 'Delete selected rows' }).click();
      await expect(grid(page).locator('[data-pending="delete"]')).toHaveCount(2);
      expect(target.rows(GRID_READBACK)).toBe('1|alpha|n1\n2|beta|n2\n3|gamma|n3\n4|delta|n4');

      await (await showPanel(page)).getByRole('button', { name: /Commit All \(5\)/ }).click();
      await expect(page.getByText('5 change(s) committed')).toBeVisible();
      await expect(panel(page).getByRole('listitem').and(page.locator('[data-status="committed"]'))).toHaveCount(5);
      expect(target.rows(GRID_READBACK)).toBe('1|alpha (edited)|n1\n2|beta|-\n5|omega|-');
      // The tab loaded its page again: the committed rows, nothing staged over them.
      await expect(range(page)).toHaveText('1-3 of 3');
      await expect(grid(page).getByTestId('pending-cell')).toHaveCount(0);
      await page.screenshot({ path: test.info().outputPath('grid-committed.png') });
    } finally {
      target.drop();
    }
  });
}

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP, 'KV_SERVERS_UP is not set: the PostgreSQL and MariaDB servers are not running');

  test('PostgreSQL: after a commit the grid shows what the server stored, and a refused edit keeps its value', async ({
    page,
    korvanta,
  }) => {
    const table = `kv_round_${process.pid}_${Date.now() % 100000}`;
    const db = env('KV_PG_DB');
    psql(
      db,
      `CREATE TABLE public.${table} (id int PRIMARY KEY, amount numeric(6,1) CHECK (amount >= 0));` +
        `INSERT INTO public.${table} VALUES (1, 1.2), (2, 5.0)`,
    );
    try {
      await saveServerConnection(korvanta, 'E2E Rounding', 'postgresql', 'KV_PG', db, { keychain: true });
      await openConnection(page, 'E2E Rounding', table);
      await openTable(page, table);
      // The first sort is id descending: id 2 is drawn first.
      await expect(await cell(page, 1, 'amount')).toHaveText('1.2');
      // A numeric cell edits in a number field.
      const editAmount = async (row: number, text: string) => {
        const target = await cell(page, row, 'amount');
        await target.dblclick();
        const field = target.getByRole('spinbutton', { name: 'Cell value' });
        await field.fill(text);
        await field.press('Enter');
        await expect(target).toHaveAttribute('data-testid', 'pending-cell');
        await expect(target).toHaveText(text);
      };
      await editAmount(1, '1.26');
      await hidePanel(page);
      await editAmount(0, '-1');
      await (await showPanel(page)).getByRole('button', { name: 'Commit All (2)' }).click();
      await expect(page.getByText('1 change(s) committed')).toBeVisible();

      // The server rounded the committed value; the refused one stays drawn, marked as failed.
      await expect(await cell(page, 1, 'amount')).toHaveText('1.3');
      expect(await (await cell(page, 1, 'amount')).getAttribute('data-testid')).toBeNull();
      await expect(await cell(page, 0, 'amount')).toHaveText('-1');
      await expect(await cell(page, 0, 'amount')).toHaveAttribute('data-testid', 'failed-cell');
      expect(psql(db, `SELECT id || ':' || amount FROM public.${table} ORDER BY id`)).toBe('1:1.3\n2:5.0');
      await expect(page.getByRole('button', { name: 'Changes queue' })).toHaveText('');
    } finally {
      psql(db, `DROP TABLE IF EXISTS public.${table}`);
    }
  });

  test('PostgreSQL: a CSV import into Chinook commits and VACUUM runs from the maintenance dialog', async ({
    page,
    korvanta,
  }) => {
    const chinook = (sql: string) => psql(env('KV_PG_CHINOOK_DB'), sql);
    await saveServerConnection(korvanta, 'PG Chinook', 'postgresql', 'KV_PG', env('KV_PG_CHINOOK_DB'));
    const csv = join(korvanta.home, 'genres.csv');
    writeFileSync(csv, 'genre_id,name\n9101,E2E Polka\n9102,E2E Drone\n');
    try {
      await openConnection(page, 'PG Chinook', 'genre', env('KV_PG_PASSWORD'));
      await importFile(page, 'genre', csv, 'Preview (2 rows × 2 columns)');
      await (await showPanel(page)).getByRole('button', { name: /Commit All \(1\)/ }).click();
      await expect(page.getByText('1 change(s) committed')).toBeVisible();
      expect(chinook('SELECT genre_id, name FROM genre WHERE genre_id > 9100 ORDER BY 1')).toBe(
        '9101|E2E Polka\n9102|E2E Drone',
      );

      await tableMenu(page, 'genre', 'VACUUM');
      const dialog = page.getByRole('dialog', { name: 'Vacuum: public.genre' });
      await expect(dialog.getByText('VACUUM blocks concurrent DDL only on this table.')).toBeVisible();
      await dialog.getByRole('button', { name: 'Vacuum' }).click();
      const done = page.getByRole('dialog', { name: 'Maintenance Complete' });
      await expect(done.getByText(/^VACUUM completed on public\.genre · \d+ms$/)).toBeVisible();
      await page.screenshot({ path: test.info().outputPath('vacuum.png') });
      await done.getByRole('button', { name: 'Close' }).click();
    } finally {
      chinook('DELETE FROM genre WHERE genre_id > 9100');
    }
  });

  test('MariaDB: a CSV import into Chinook commits; a duplicate key stops the run', async ({ page, korvanta }) => {
    const mysql = (sql: string) => mariadb(env('KV_MARIA_CHINOOK_DB'), sql);
    await saveServerConnection(korvanta, 'Maria Chinook', 'mariadb', 'KV_MARIA', env('KV_MARIA_CHINOOK_DB'));
    const csv = join(korvanta.home, 'media.csv');
    writeFileSync(csv, 'MediaTypeId,Name\n9201,E2E Wax cylinder\n');
    const dup = join(korvanta.home, 'dup.csv');
    writeFileSync(dup, 'MediaTypeId,Name\n9201,E2E Again\n');
    const later = join(korvanta.home, 'later.csv');
    writeFileSync(later, 'MediaTypeId,Name\n9202,E2E Later\n');
    try {
      await openConnection(page, 'Maria Chinook', 'MediaType', env('KV_MARIA_PASSWORD'));
      await importFile(page, 'MediaType', csv, 'Preview (1 rows × 2 columns)');
      await importFile(page, 'MediaType', dup, 'Preview (1 rows × 2 columns)');
      await importFile(page, 'MediaType', later, 'Preview (1 rows × 2 columns)');
      await (await showPanel(page)).getByRole('button', { name: /Commit All \(3\)/ }).click();
      await expect(page.getByText(/^Change failed: .*Duplicate entry '9201'/)).toBeVisible();
      const entries = panel(page).getByRole('listitem');
      await expect(entries.nth(2)).toHaveAttribute('data-status', 'pending');
      expect(mysql('SELECT MediaTypeId, Name FROM MediaType WHERE MediaTypeId > 9200 ORDER BY 1')).toBe(
        '9201\tE2E Wax cylinder',
      );
    } finally {
      mysql('DELETE FROM MediaType WHERE MediaTypeId > 9200');
    }
  });
});
