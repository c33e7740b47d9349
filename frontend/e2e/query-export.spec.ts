// Exporting a query's rows from the results toolbar: all rows of a Chinook join streamed to CSV,
// JSON Lines and JSON on PostgreSQL, MariaDB and SQLite, each file checked row by row against what
// the server's own client prints; a cancelled export of two million rows leaves the old file as it
// was; and the loaded rows in a grid format.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { saveServerConnection } from './connections';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';

test.describe.configure({ timeout: 180_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

/** One row as the client prints it: id, name, title, price. */
type Row = [string, string, string, string];

/** RFC 4180 records of a CSV text (quoted fields may hold commas, quotes and line breaks). */
function parseCsv(text: string): string[][] {
  const records: string[][] = [];
  let field = '';
  let record: string[] = [];
  let quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      record.push(field);
      field = '';
    } else if (c === '\n') {
      record.push(field);
      records.push(record);
      record = [];
      field = '';
    } else if (c !== '\r') field += c;
  }
  if (field !== '' || record.length > 0) {
    record.push(field);
    records.push(record);
  }
  return records;
}

/** A text cell as the export's formula guard writes it. */
const guarded = (text: string) => (/^[\t\r+\-=@]/.test(text) ? `'${text}` : text);

interface Engine {
  name: string;
  create: (korvanta: KorvantaServer) => Promise<string>;
  sql: string;
  /** The rows of `sql` as the server's own client prints them. */
  client: () => Row[];
}

const PG_SQL =
  'SELECT t.track_id AS id, t.name AS name, a.title AS title, t.unit_price AS price ' +
  'FROM track t JOIN album a ON a.album_id = t.album_id ORDER BY t.track_id';
const CHINOOK_SQL =
  'SELECT t.TrackId AS id, t.Name AS name, a.Title AS title, t.UnitPrice AS price ' +
  'FROM Track t JOIN Album a ON a.AlbumId = t.AlbumId ORDER BY t.TrackId';

function psqlRows(sql: string): Row[] {
  const out = execFileSync(
    'psql',
    [
      `host=${env('KV_PG_HOST')} port=${env('KV_PG_PORT')} user=${env('KV_PG_USER')} dbname=${env('KV_PG_CHINOOK_DB')}`,
      '-X',
      '--csv',
      '-c',
      sql,
    ],
    { env: { ...process.env, PGPASSWORD: env('KV_PG_PASSWORD') }, maxBuffer: 1 << 26 },
  ).toString();
  return parseCsv(out).slice(1) as Row[];
}

function mariadbRows(sql: string): Row[] {
  const out = execFileSync(
    'mariadb',
    [
      '--no-defaults',
      `-h${env('KV_MARIA_HOST')}`,
      `-P${env('KV_MARIA_PORT')}`,
      `-u${env('KV_MARIA_USER')}`,
      '--batch',
      '--raw',
      '--skip-column-names',
      env('KV_MARIA_CHINOOK_DB'),
      '-e',
      sql,
    ],
    { env: { ...process.env, MYSQL_PWD: env('KV_MARIA_PASSWORD') }, maxBuffer: 1 << 26 },
  ).toString();
  return out
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => line.split('\t') as Row);
}

function sqliteRows(file: string, sql: string): Row[] {
  const out = execFileSync('sqlite3', ['-csv', file, sql], { maxBuffer: 1 << 26 }).toString();
  return parseCsv(out) as Row[];
}

async function openCard(page: Page, name: string): Promise<void> {
  await page.getByRole('list', { name: 'Saved connections' }).getByText(name, { exact: true }).click();
  await expect(page.getByRole('list', { name: 'Tables' }).getByText(/^album$/i)).toBeVisible();
}

async function runInNewTab(page: Page, sql: string): Promise<void> {
  await page.getByRole('button', { name: 'New query tab' }).click();
  const editor = page.getByTestId('query-editor');
  await expect(editor.locator('.view-lines')).toBeVisible();
  await editor.locator('.view-lines').click();
  await page.keyboard.press('ControlOrMeta+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(sql);
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  // The first page waits for the count, which on two million rows takes some seconds.
  await expect(page.getByTestId('results-range')).toBeVisible({ timeout: 60_000 });
}

async function openExportDialog(page: Page) {
  await page.getByRole('toolbar', { name: 'Results' }).getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: 'Export all rows to file…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Export all rows to file' });
  await expect(dialog).toBeVisible();
  return dialog;
}

/** Exports in the dialog to `file`, through the in-page path field of serve mode. */
async function exportTo(page: Page, format: string, file: string, rows: number): Promise<void> {
  const dialog = page.getByRole('dialog', { name: 'Export all rows to file' });
  await dialog.getByRole('combobox', { name: 'Format' }).selectOption({ label: format });
  await dialog.getByRole('button', { name: 'Choose file…' }).click();
  await page.getByTestId('path-picker-input').fill(file);
  await page.getByTestId('path-picker-ok').click();
  await expect(dialog.getByTestId('export-path')).toHaveText(file);
  await dialog.getByRole('button', { name: 'Export', exact: true }).click();
  await expect(dialog.getByTestId('export-done')).toHaveText(`${rows} rows written`, { timeout: 60_000 });
  await expect(
    page.getByText(new RegExp(`^Exported ${rows.toLocaleString('en-US')} rows \\(\\d`)).last(),
  ).toBeVisible();
}

function expectRows(file: string, format: string, expected: Row[]): void {
  const text = readFileSync(file, 'utf8');
  let got: string[][];
  if (format === 'CSV') {
    expect(text.startsWith('\uFEFFid,name,title,price\n')).toBe(true);
    got = parseCsv(text.slice(1)).slice(1);
    expected = expected.map(([id, name, title, price]) => [id, guarded(name), guarded(title), price]);
  } else {
    const objects: Record<string, unknown>[] =
      format === 'JSON'
        ? (JSON.parse(text) as Record<string, unknown>[])
        : text
            .split('\n')
            .filter((line) => line !== '')
            .map((line) => JSON.parse(line) as Record<string, unknown>);
    got = objects.map((o) => [String(o.id), String(o.name), String(o.title), String(o.price)]);
  }
  expect(got.length).toBe(expected.length);
  expect(got).toEqual(expected);
}

/** Saves a connection to a test server's Chinook (its password in the credential store) and answers its name. */
async function saveChinook(korvanta: KorvantaServer, name: string, dbType: string, prefix: string) {
  await saveServerConnection(korvanta, name, dbType, prefix, env(`${prefix}_CHINOOK_DB`), { keychain: true });
  return name;
}

const ENGINES: Engine[] = [
  {
    name: 'PostgreSQL',
    sql: PG_SQL,
    client: () => psqlRows(PG_SQL),
    create: (korvanta) => saveChinook(korvanta, 'Export PostgreSQL', 'postgresql', 'KV_PG'),
  },
  {
    name: 'MariaDB',
    sql: CHINOOK_SQL,
    client: () => mariadbRows(CHINOOK_SQL),
    create: (korvanta) => saveChinook(korvanta, 'Export MariaDB', 'mariadb', 'KV_MARIA'),
  },
];

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP, 'KV_SERVERS_UP is not set: the PostgreSQL and MariaDB servers are not running');

  for (const engine of ENGINES) {
    test(`${engine.name}: a Chinook join in every streamed format holds every row`, async ({ page, korvanta }) => {
      const name = await engine.create(korvanta);
      const expected = engine.client();
      expect(expected.length).toBeGreaterThan(3000);
      await page.reload();
      await openCard(page, name);
      await runInNewTab(page, engine.sql);
      const dir = mkdtempSync(join(tmpdir(), 'kv-export-'));
      await openExportDialog(page);
      for (const [format, ext] of [
        ['CSV', 'csv'],
        ['JSON Lines', 'jsonl'],
        ['JSON', 'json'],
      ] as const) {
        const file = join(dir, `tracks.${ext}`);
        await exportTo(page, format, file, expected.length);
        expectRows(file, format, expected);
      }
    });
  }

  test('PostgreSQL: a cancelled export of two million rows leaves the old file as it was', async ({
    page,
    korvanta,
  }) => {
    const name = await ENGINES[0]!.create(korvanta);
    await page.reload();
    await openCard(page, name);
    const sql = "SELECT x, md5(x::text) AS h, repeat('x', 40) AS pad FROM generate_series(1, 2000000) AS x";
    await runInNewTab(page, sql);
    const dir = mkdtempSync(join(tmpdir(), 'kv-export-'));
    const file = join(dir, 'big.csv');
    writeFileSync(file, 'precious\n');

    const dialog = await openExportDialog(page);
    await dialog.getByRole('button', { name: 'Export', exact: true }).click();
    await page.getByTestId('path-picker-input').fill(file);
    await page.getByTestId('path-picker-ok').click();
    // The bar follows this export's own events: rows go up while it runs.
    await expect(dialog.getByRole('progressbar', { name: 'Export progress' })).toBeVisible();
    await expect(dialog.getByTestId('export-percent')).toContainText('rows', { timeout: 60_000 });
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await expect(dialog.getByRole('progressbar')).toHaveCount(0);
    await expect(dialog.getByRole('alert')).toContainText('canceling statement due to user request', {
      timeout: 30_000,
    });
    expect(readFileSync(file, 'utf8')).toBe('precious\n');
    expect(readdirSync(dir)).toEqual(['big.csv']);
  });
});

test('SQLite: a Chinook join in every streamed format holds every row; the loaded rows as Markdown', async ({
  page,
  korvanta,
}) => {
  const dir = mkdtempSync(join(tmpdir(), 'kv-export-'));
  const db = join(dir, 'chinook.sqlite');
  const fixture = join(env('KV_FIXTURES') || '/work/shared/fixtures', 'chinook', 'Chinook_Sqlite.sql');
  execFileSync('sqlite3', [db], { input: readFileSync(fixture) });
  const expected = sqliteRows(db, CHINOOK_SQL);
  expect(expected.length).toBeGreaterThan(3000);
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Export SQLite', db_type: 'sqlite', host: db, tag_ids: [] },
  });
  await page.reload();
  await openCard(page, 'Export SQLite');
  await runInNewTab(page, CHINOOK_SQL);
  await openExportDialog(page);
  for (const [format, ext] of [
    ['CSV', 'csv'],
    ['JSON Lines', 'jsonl'],
    ['JSON', 'json'],
  ] as const) {
    const file = join(dir, `tracks.${ext}`);
    await exportTo(page, format, file, expected.length);
    expectRows(file, format, expected);
  }
  await page.keyboard.press('Escape');

  // The grid's own formats write the rows on screen (in serve mode as the page's download).
  await page.getByRole('toolbar', { name: 'Results' }).getByRole('button', { name: 'Export' }).click();
  const download = page.waitForEvent('download');
  await page.getByRole('menuitem', { name: 'Markdown' }).click();
  const md = join(dir, 'page.md');
  await (await download).saveAs(md);
  await expect(page.getByText('Exported 50 rows as Markdown')).toBeVisible();
  const lines = readFileSync(md, 'utf8').trim().split('\n');
  expect(lines[0]).toBe('| id | name | title | price |');
  expect(lines).toHaveLength(52);
});
