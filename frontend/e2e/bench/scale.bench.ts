// Large catalogues in headless Chromium: the explorer at many tables (drawn, longest task, DOM
// size, filter keys), the Objects view at many functions, and the schema visualizer at 500 and
// 2,000 tables and on a 500-table chain of foreign keys. Sizes come from the environment
// (BENCH_EXPLORER_TABLES, BENCH_FUNCTIONS, BENCH_VISUALIZER_TABLES, comma-separated); each line
// prints "scale-bench<TAB>goal<TAB>measured<TAB>pass|FAIL".
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { saveServerConnection, openSaved } from '../connections';
import { expect, ipc, test, type KorvantaServer, type Page } from '../fixtures';

const explorerTables = Number(process.env.BENCH_EXPLORER_TABLES ?? 20000);
const functions = Number(process.env.BENCH_FUNCTIONS ?? 10000);
const visualizerSizes = (process.env.BENCH_VISUALIZER_TABLES ?? '500,2000').split(',').map(Number);

/** One measurement; `pass` null where there is no goal. */
function line(goal: string, measured: string, pass: boolean | null) {
  console.log(['scale-bench', goal, measured, pass === null ? 'measured' : pass ? 'pass' : 'FAIL'].join('\t'));
}

/** A SQLite file of `n` tables, table i with foreign keys as `refs(i)` names them. */
function sqliteSchema(file: string, n: number, refs: (i: number) => number[]) {
  const lines = ['BEGIN;'];
  for (let i = 0; i < n; i++) {
    const keys = refs(i).map((r, k) => `, r${k}_id INTEGER REFERENCES t${r}(id)`);
    lines.push(`CREATE TABLE t${i} (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount NUMERIC${keys.join('')});`);
  }
  lines.push('COMMIT;');
  const made = spawnSync('sqlite3', [file], { input: lines.join('\n'), encoding: 'utf8' });
  expect(made.status, made.stderr).toBe(0);
}

/** Saves a SQLite connection and shows the home screen with it; the caller clicks it. */
async function saveSqlite(page: Page, korvanta: KorvantaServer, file: string, name: string) {
  await ipc(korvanta, 'create_connection', {
    input: { name, db_type: 'sqlite', host: file, use_keychain: true, tag_ids: [] },
  });
  await page.reload();
}

const openSavedFile = (page: Page, name: string) =>
  page.getByRole('list', { name: 'Saved connections' }).getByText(name, { exact: true }).click();

/** Starts collecting the page's long tasks; the returned function answers them and stops. */
async function watchLongTasks(page: Page): Promise<() => Promise<number[]>> {
  await page.evaluate(() => {
    const w = window as unknown as { longTasks: number[]; longTaskObserver?: PerformanceObserver };
    w.longTasks = [];
    w.longTaskObserver = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.longTasks.push(entry.duration);
    });
    w.longTaskObserver.observe({ type: 'longtask' });
  });
  return () =>
    page.evaluate(() => {
      const w = window as unknown as { longTasks: number[]; longTaskObserver?: PerformanceObserver };
      w.longTaskObserver?.disconnect();
      return w.longTasks;
    });
}

const longest = (tasks: number[]) => (tasks.length ? Math.round(Math.max(...tasks)) : 0);

test(`explorer with ${explorerTables} tables`, async ({ page, korvanta }) => {
  const file = join(korvanta.home, 'explorer.db');
  sqliteSchema(file, explorerTables, () => []);
  await saveSqlite(page, korvanta, file, 'Explorer bench');
  const stop = await watchLongTasks(page);
  const started = Date.now();
  await openSavedFile(page, 'Explorer bench');
  const list = page.getByRole('list', { name: 'Tables' });
  await expect(list.getByText('t0', { exact: true })).toBeVisible({ timeout: 120_000 });
  const drawnMs = Date.now() - started;
  const tasks = await stop();
  const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  line(`explorer, ${explorerTables} tables: drawn (goal <= 1000 ms)`, `${drawnMs} ms`, drawnMs <= 1000);
  line(
    `explorer, ${explorerTables} tables: longest task while drawing (goal <= 200 ms)`,
    `${longest(tasks)} ms`,
    longest(tasks) <= 200,
  );
  line(`explorer, ${explorerTables} tables: DOM elements`, String(nodes), null);

  // Filter keys: in the page, from each key's event to the frame that shows it; and from the
  // key to the list following the filter.
  await page.getByRole('button', { name: 'Search Tables' }).click();
  const box = page.getByPlaceholder('Filter tables…');
  await box.evaluate((input) => {
    const w = window as unknown as { keyFrames: number[] };
    w.keyFrames = [];
    input.addEventListener('keydown', () => {
      const at = performance.now();
      requestAnimationFrame(() => setTimeout(() => w.keyFrames.push(performance.now() - at), 0));
    });
  });
  // The last table's number: 5 keys at 20,000 tables; every prefix matches some table.
  const typed = String(explorerTables - 1);
  const listMs: number[] = [];
  for (let k = 1; k <= typed.length; k++) {
    const started = Date.now();
    await box.press(typed[k - 1]!);
    await expect(list.getByRole('listitem').first()).toContainText(typed.slice(0, k));
    listMs.push(Date.now() - started);
  }
  const frames = await page.evaluate(() => (window as unknown as { keyFrames: number[] }).keyFrames);
  const worstKey = Math.round(Math.max(...frames));
  line(
    `explorer filter: a key to its frame, worst of ${typed.length} (goal <= 100 ms)`,
    `${worstKey} ms`,
    worstKey <= 100,
  );
  line(
    `explorer filter: a key to the list following it (through Playwright), worst of ${typed.length}`,
    `${Math.max(...listMs)} ms`,
    null,
  );
});

test(`Objects view with ${functions} functions`, async ({ page, korvanta }) => {
  const schema = 'bench_functions';
  const psql = (sql: string) =>
    spawnSync(
      'psql',
      [
        '-X',
        '-q',
        '-v',
        'ON_ERROR_STOP=1',
        '-h',
        process.env.KV_PG_HOST ?? '',
        '-p',
        process.env.KV_PG_PORT ?? '',
        '-U',
        process.env.KV_PG_USER ?? '',
        '-d',
        process.env.KV_PG_DB ?? '',
        '-c',
        sql,
      ],
      { env: { ...process.env, PGPASSWORD: process.env.KV_PG_PASSWORD ?? '', PGSSLMODE: 'disable' }, encoding: 'utf8' },
    );
  const made = psql(
    `DROP SCHEMA IF EXISTS ${schema} CASCADE; CREATE SCHEMA ${schema}; CREATE TABLE ${schema}.anchor (id int);` +
      ` DO $$ BEGIN FOR i IN 1..${functions} LOOP EXECUTE format('CREATE FUNCTION ${schema}.f%s(a int) RETURNS int` +
      ` LANGUAGE sql AS ''SELECT a + %s''', i, i); END LOOP; END $$`,
  );
  expect(made.status, made.stderr).toBe(0);
  try {
    // The password is given at the prompt: the bench needs no credential store.
    await saveServerConnection(korvanta, 'Functions bench', 'postgresql', 'KV_PG', process.env.KV_PG_DB ?? '');
    await openSaved(page, 'Functions bench', process.env.KV_PG_PASSWORD ?? '');
    await page.getByRole('combobox', { name: 'Select schema' }).selectOption(schema);
    await expect(page.getByRole('list', { name: 'Tables' }).getByText('anchor', { exact: true })).toBeVisible();
    const stop = await watchLongTasks(page);
    const started = Date.now();
    await page.getByRole('button', { name: 'Objects' }).click();
    const list = page.getByRole('list', { name: 'Functions' });
    await expect(list.getByRole('listitem').first()).toBeVisible({ timeout: 120_000 });
    const drawnMs = Date.now() - started;
    for (let step = 0; step < 40; step++) await list.hover().then(() => page.mouse.wheel(0, 800));
    await page.waitForTimeout(300);
    const tasks = await stop();
    line(`Objects view, ${functions} functions: drawn (goal <= 1000 ms)`, `${drawnMs} ms`, drawnMs <= 1000);
    line(
      `Objects view: longest task while drawing and scrolling (goal <= 200 ms)`,
      `${longest(tasks)} ms`,
      longest(tasks) <= 200,
    );
  } finally {
    psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);
  }
});

const shapes: { name: string; tables: number; refs: (i: number) => number[] }[] = [
  ...visualizerSizes.map((n) => ({
    name: `${n} tables, ${2 * n} foreign keys`,
    tables: n,
    refs: (i: number) => (i === 0 ? [0, 0] : [(i * 7) % i, (i * 13 + 1) % i]),
  })),
  { name: 'a chain of 500 tables', tables: 500, refs: (i: number) => (i === 0 ? [] : [i - 1]) },
];

for (const shape of shapes) {
  test(`schema visualizer, ${shape.name}`, async ({ page, korvanta }) => {
    const file = join(korvanta.home, 'graph.db');
    sqliteSchema(file, shape.tables, shape.refs);
    await saveSqlite(page, korvanta, file, 'Graph bench');
    await openSavedFile(page, 'Graph bench');
    await expect(page.getByRole('list', { name: 'Tables' }).getByText('t0', { exact: true })).toBeAttached();
    page.on('dialog', (dialog) => void dialog.accept());
    const stop = await watchLongTasks(page);
    const started = Date.now();
    await page.getByRole('button', { name: 'Schema Visualizer' }).click();
    const view = page.getByTestId('schema-visualizer');
    // Drawn: every table is a node of the canvas, and the page answered all along.
    await expect(view.locator('.react-flow__node')).toHaveCount(shape.tables, { timeout: 240_000 });
    const drawnMs = Date.now() - started;
    const tasks = await stop();
    const limit = shape.tables <= 500 ? 5000 : Infinity;
    line(
      `visualizer, ${shape.name}: drawn${Number.isFinite(limit) ? ` (goal <= ${limit} ms)` : ''}`,
      `${drawnMs} ms`,
      drawnMs <= limit,
    );
    line(`visualizer, ${shape.name}: longest task while drawing`, `${longest(tasks)} ms`, null);
  });
}
