// The schema visualizer on a SQLite schema of 500 tables and 1,000 foreign keys: time from opening
// the view to every node and edge drawn, and the long tasks (over 50 ms) while the canvas is panned.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, test } from '../fixtures';

const TABLES = 500;

/** Table i has two foreign keys to earlier tables (the first table to itself): 1,000 in all. */
function schemaSql(): string {
  const lines = ['BEGIN;'];
  for (let i = 0; i < TABLES; i++) {
    const a = i === 0 ? 0 : (i * 7) % i;
    const b = i === 0 ? 0 : (i * 13 + 1) % i;
    lines.push(
      `CREATE TABLE t${i} (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount NUMERIC, created_at TEXT, ` +
        `a_id INTEGER REFERENCES t${a}(id), b_id INTEGER NOT NULL REFERENCES t${b}(id));`,
    );
  }
  lines.push('COMMIT;');
  return lines.join('\n');
}

test('500 tables and 1,000 foreign keys', async ({ page, korvanta }) => {
  const file = join(korvanta.home, 'bench.db');
  const made = spawnSync('sqlite3', [file], { input: schemaSql(), encoding: 'utf8' });
  expect(made.status, made.stderr).toBe(0);

  const response = await fetch(`${korvanta.origin}/ipc`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${korvanta.token}`, 'Content-Type': 'application/json', Origin: korvanta.origin },
    body: JSON.stringify({
      cmd: 'create_connection',
      args: { input: { name: 'Bench 500', db_type: 'sqlite', host: file, use_keychain: true, tag_ids: [] } },
    }),
  });
  expect(response.ok).toBe(true);
  await page.reload();
  await page.getByRole('list', { name: 'Saved connections' }).getByText('Bench 500', { exact: true }).click();
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('t0', { exact: true })).toBeAttached();

  // More than 200 tables: the view asks first.
  page.on('dialog', (dialog) => void dialog.accept());
  const started = Date.now();
  await page.getByRole('button', { name: 'Schema Visualizer' }).click();
  const view = page.getByTestId('schema-visualizer');
  await expect(view.getByTestId('schema-table-node')).toHaveCount(TABLES, { timeout: 120_000 });
  await expect(view.locator('.react-flow__edge')).toHaveCount(2 * TABLES, { timeout: 120_000 });
  const drawnMs = Date.now() - started;

  await page.evaluate(() => {
    const w = window as unknown as { longTasks: number[] };
    w.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.longTasks.push(entry.duration);
    }).observe({ type: 'longtask' });
  });
  const pane = await view.locator('.react-flow__pane').boundingBox();
  expect(pane).not.toBeNull();
  const x = (pane?.x ?? 0) + (pane?.width ?? 0) / 2;
  const y = (pane?.y ?? 0) + (pane?.height ?? 0) / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 1; step <= 60; step++) await page.mouse.move(x + step * 5, y + step * 3);
  await page.mouse.up();
  await page.waitForTimeout(500);
  const longTasks = await page.evaluate(() => (window as unknown as { longTasks: number[] }).longTasks);

  const max = longTasks.length ? Math.max(...longTasks) : 0;
  console.log(
    `schema-visualizer: ${TABLES} tables, ${2 * TABLES} foreign keys: drawn in ${drawnMs} ms; ` +
      `pan: ${longTasks.length} long tasks (longest ${Math.round(max)} ms)`,
  );
});
