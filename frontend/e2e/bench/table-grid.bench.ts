// The table grid on a page of 1,000 rows × 30 columns of a SQLite table: the long tasks (over
// 50 ms) while the grid is scrolled down and across, and how much of the grid a reload of the same
// page writes anew (rows that did not change must not be drawn again).
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, ipc, test } from '../fixtures';

const ROWS = 3000;
const COLUMNS = 30;

function tableSql(): string {
  const cols = Array.from({ length: COLUMNS - 1 }, (_, i) => `c${i} TEXT`).join(', ');
  const values = Array.from({ length: COLUMNS - 1 }, (_, i) => `'v${i}-' || n`).join(', ');
  return [
    `CREATE TABLE wide (id INTEGER PRIMARY KEY, ${cols});`,
    `WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < ${ROWS}) ` +
      `INSERT INTO wide SELECT n, ${values} FROM s;`,
  ].join('\n');
}

test('1,000 rows × 30 columns', async ({ page, korvanta }) => {
  const file = join(korvanta.home, 'wide.db');
  const made = spawnSync('sqlite3', [file], { input: tableSql(), encoding: 'utf8' });
  expect(made.status, made.stderr).toBe(0);
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Bench wide', db_type: 'sqlite', host: file, use_keychain: true, tag_ids: [] },
  });
  await ipc(korvanta, 'update_setting', { key: 'table_page_size', value: '1000' });
  await page.reload();
  await page.getByRole('list', { name: 'Saved connections' }).getByText('Bench wide', { exact: true }).click();
  await page.getByRole('list', { name: 'Tables' }).getByText('wide', { exact: true }).click();
  const grid = page.getByRole('grid');
  await expect(page.getByTestId('results-range')).toHaveText(`1-1000 of ${ROWS}`);

  await page.evaluate(() => {
    const w = window as unknown as { longTasks: number[] };
    w.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.longTasks.push(entry.duration);
    }).observe({ type: 'longtask' });
  });
  const box = await grid.boundingBox();
  await page.mouse.move((box?.x ?? 0) + 300, (box?.y ?? 0) + 300);
  const started = Date.now();
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, 600);
  for (let i = 0; i < 20; i++) await page.mouse.wheel(400, 0);
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, -600);
  const scrollMs = Date.now() - started;
  const longTasks = await page.evaluate(() => (window as unknown as { longTasks: number[] }).longTasks);

  // Count what the grid writes while the same page loads again.
  await page.evaluate(() => {
    const w = window as unknown as { written: number };
    w.written = 0;
    new MutationObserver((list) => {
      for (const m of list) w.written += m.type === 'characterData' ? 1 : m.addedNodes.length;
    }).observe(document.querySelector('[role="grid"]') as Node, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
  await page.getByRole('button', { name: 'Refresh table' }).click();
  await expect(page.getByTestId('refresh-pulse')).toHaveCount(0);
  const written = await page.evaluate(() => (window as unknown as { written: number }).written);
  const drawnRows = await grid.getByRole('row').count();

  const worst = Math.max(0, ...longTasks);
  console.log(
    `scroll: ${scrollMs} ms for 140 wheel steps; long tasks: ${longTasks.length}, worst ${worst.toFixed(0)} ms`,
  );
  console.log(`reload of the same page: ${drawnRows} rows drawn, ${written} nodes or texts written`);
  console.log(`goal: no long task over 50 ms while scrolling / ${worst <= 50 ? 'pass' : 'FAIL'}`);
});
