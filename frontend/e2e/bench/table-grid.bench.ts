// The table grid on pages of 500 rows (the largest page size the settings offer) of a SQLite table
// of 1,000,000 rows × 30 columns: the long tasks (over
// 50 ms) while the grid is scrolled down and across, the frames that would show the grid's body
// without rows where the view is, and how much of the grid a reload of the same page writes anew
// (rows that did not change must not be drawn again).
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, ipc, test } from '../fixtures';

const ROWS = 1_000_000;
const PAGE_SIZE = 500;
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

test('1,000,000 rows × 30 columns in pages of 500', async ({ page, korvanta, browser }) => {
  const file = join(korvanta.home, 'wide.db');
  const made = spawnSync('sqlite3', [file], { input: tableSql(), encoding: 'utf8' });
  expect(made.status, made.stderr).toBe(0);
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Bench wide', db_type: 'sqlite', host: file, use_keychain: true, tag_ids: [] },
  });
  await ipc(korvanta, 'update_setting', { key: 'table_page_size', value: String(PAGE_SIZE) });
  await page.reload();
  await page.getByRole('list', { name: 'Saved connections' }).getByText('Bench wide', { exact: true }).click();
  await page.getByRole('list', { name: 'Tables' }).getByText('wide', { exact: true }).click();
  const grid = page.getByRole('grid');
  await expect(page.getByTestId('results-range')).toHaveText(`1-${PAGE_SIZE} of ${ROWS}`, { timeout: 60_000 });

  await page.evaluate(() => {
    const w = window as unknown as { longTasks: number[] };
    w.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.longTasks.push(entry.duration);
    }).observe({ type: 'longtask' });
    // Before each frame is drawn: do the drawn rows cover the part of the body in view?
    const g = document.querySelector('[role="grid"]') as HTMLElement;
    const f = window as unknown as { frames: number; gaps: number };
    f.frames = 0;
    f.gaps = 0;
    const header = 36;
    const body = g.querySelector('.kv-dgrid__body') as HTMLElement;
    // Row places come from their styles, so the sampling itself lays nothing out.
    const sample = () => {
      const spans = Array.from(body.children).map((r) => {
        const style = (r as HTMLElement).style;
        const top = Number(/translateY\(([-\d.]+)px\)/.exec(style.transform)?.[1] ?? NaN);
        return { top, bottom: top + parseFloat(style.height) };
      });
      const from = g.scrollTop;
      const to = Math.min(from + g.clientHeight - header, parseFloat(body.style.height));
      const covered = spans.some((r) => r.top <= from) && spans.some((r) => r.bottom >= to);
      f.frames += 1;
      if (!covered) f.gaps += 1;
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  });
  // The renderers' CPU time counts the grid's own work whatever else the machine runs; the long
  // tasks are wall time and grow with the machine's load.
  const cdp = await browser.newBrowserCDPSession();
  const rendererCpu = async () => {
    const { processInfo } = (await cdp.send('SystemInfo.getProcessInfo')) as {
      processInfo: { type: string; cpuTime: number }[];
    };
    return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
  };
  const cpuBefore = await rendererCpu();
  const box = await grid.boundingBox();
  await page.mouse.move((box?.x ?? 0) + 300, (box?.y ?? 0) + 300);
  const started = Date.now();
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, 600);
  for (let i = 0; i < 20; i++) await page.mouse.wheel(400, 0);
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, -600);
  const scrollMs = Date.now() - started;
  const cpuMs = (await rendererCpu()) - cpuBefore;
  const longTasks = await page.evaluate(() => (window as unknown as { longTasks: number[] }).longTasks);
  const frames = await page.evaluate(() => {
    const f = window as unknown as { frames: number; gaps: number };
    return { frames: f.frames, gaps: f.gaps };
  });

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
  console.log(`renderer CPU while scrolling: ${(cpuMs * 1000).toFixed(0)} ms`);
  console.log(`frames drawn while scrolling: ${frames.frames}, with rows missing from the view: ${frames.gaps}`);
  console.log(`reload of the same page: ${drawnRows} rows drawn, ${written} nodes or texts written`);
  console.log(`goal: no long task over 50 ms while scrolling / ${worst <= 50 ? 'pass' : 'FAIL'}`);
});
