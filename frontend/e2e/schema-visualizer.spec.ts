// The schema visualizer against the real backend: the demo SQLite database, Chinook and Pagila on
// PostgreSQL drawn with every table and foreign key, and the diagram exported as PNG, JPEG and SVG
// through the save dialog.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSaved, saveServerConnection } from './connections';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';

test.describe.configure({ timeout: 180_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

interface GraphAnswer {
  tables: { name: string; schema: string }[];
  relationships: { target_schema: string; target_table: string }[];
}

async function openCard(page: Page, name: string): Promise<void> {
  await page.getByRole('list', { name: 'Saved connections' }).getByText(name, { exact: true }).click();
}

const visualizer = (page: Page) => page.getByTestId('schema-visualizer');

/** Every table a node, every foreign key into the schema's own tables an edge. */
async function expectWholeGraph(page: Page, korvanta: KorvantaServer, connectionId: string, schema: string) {
  const graph = await ipc<GraphAnswer>(korvanta, 'get_schema_graph', { connectionId, schema });
  const names = new Set(graph.tables.map((t) => t.name));
  const drawn = graph.relationships.filter((r) => r.target_schema === schema && names.has(r.target_table));
  expect(graph.tables.length).toBeGreaterThan(0);
  expect(drawn.length).toBeGreaterThan(0);
  await expect(visualizer(page).getByTestId('schema-table-count')).toHaveText(`${graph.tables.length} tables`);
  await expect(visualizer(page).getByTestId('schema-table-node')).toHaveCount(graph.tables.length);
  await expect(visualizer(page).locator('.react-flow__edge')).toHaveCount(drawn.length);
  for (const name of names)
    await expect(visualizer(page).locator(`[data-testid="schema-table-node"][data-table="${name}"]`)).toHaveCount(1);
}

async function connectionIdOf(korvanta: KorvantaServer, name: string): Promise<string> {
  const all = await ipc<{ id: string; name: string }[]>(korvanta, 'get_connections', {});
  const found = all.find((c) => c.name === name);
  expect(found, name).toBeDefined();
  return found?.id ?? '';
}

function imageSize(bytes: Buffer, kind: 'png' | 'jpeg'): [number, number] {
  if (kind === 'png') return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  // JPEG: walk the segments to the first start-of-frame marker.
  for (let at = 2; at + 9 < bytes.length;) {
    if (bytes[at] !== 0xff) break;
    const marker = bytes[at + 1] ?? 0;
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc2) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    at += 2 + length;
  }
  return [0, 0];
}

async function exportAs(page: Page, format: 'PNG' | 'JPEG' | 'SVG', path: string): Promise<void> {
  await visualizer(page).getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: format, exact: true }).click();
  const picker = page.getByTestId('path-picker-input');
  await expect(picker).toBeVisible();
  // The offered name: the schema (no database on SQLite), the stamp, the extension.
  const extension = { PNG: 'png', JPEG: 'jpg', SVG: 'svg' }[format];
  await expect(picker).toHaveValue(new RegExp(`^main-[^\\\\/:*?"<>|\\s]+\\.${extension}$`));
  await picker.fill(path);
  await page.getByTestId('path-picker-ok').click();
  // Rendering the image and writing it can take seconds on a busy machine.
  await expect(page.getByText(`Schema exported to ${path}`)).toBeVisible({ timeout: 30_000 });
}

test('the demo SQLite database: every table and foreign key, selection, collapsing, and export', async ({
  page,
  korvanta,
}) => {
  await openCard(page, 'Korvanta Demo (SQLite)');
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('users', { exact: true })).toBeVisible();
  await page.getByRole('button', { name: 'Schema Visualizer' }).click();
  const id = await connectionIdOf(korvanta, 'Korvanta Demo (SQLite)');
  await expectWholeGraph(page, korvanta, id, 'main');
  await expect(visualizer(page).getByText('Relationships')).toBeVisible();

  // Selecting an edge fades the other legend rows; clicking the canvas clears it.
  const legend = visualizer(page).getByTestId('relationship-legend');
  const edge = visualizer(page).locator('.react-flow__edge').first();
  await edge.locator('.react-flow__edge-interaction').dispatchEvent('click');
  await expect(legend.locator('[style*="opacity: 0.2"]')).not.toHaveCount(0);
  await visualizer(page)
    .locator('.react-flow__pane')
    .click({ position: { x: 5, y: 200 } });
  await expect(legend.locator('[style*="opacity: 0.2"]')).toHaveCount(0);

  // Collapsing keeps the key columns and counts the others.
  const users = visualizer(page).locator('[data-testid="schema-table-node"][data-table="users"]');
  const all = await users.getByTestId('schema-column').count();
  await users.getByRole('button', { name: 'Collapse columns' }).click();
  await expect(users.getByRole('button', { name: 'Expand columns' })).toBeVisible();
  const keys = await users.getByTestId('schema-column').count();
  expect(keys).toBeLessThan(all);
  await expect(users.getByText(`+${all - keys} more columns`)).toBeVisible();
  await users.getByRole('button', { name: 'Expand columns' }).click();
  await expect(users.getByTestId('schema-column')).toHaveCount(all);

  // Export: 1600 by 1000 at pixel ratio 2, through the save dialog.
  const png = join(korvanta.home, 'diagram.png');
  await exportAs(page, 'PNG', png);
  const pngBytes = readFileSync(png);
  expect([...pngBytes.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  expect(imageSize(pngBytes, 'png')).toEqual([3200, 2000]);
  expect(pngBytes.length).toBeGreaterThan(10_000);

  const jpeg = join(korvanta.home, 'diagram.jpg');
  await exportAs(page, 'JPEG', jpeg);
  const jpegBytes = readFileSync(jpeg);
  expect([...jpegBytes.subarray(0, 3)]).toEqual([0xff, 0xd8, 0xff]);
  expect(imageSize(jpegBytes, 'jpeg')).toEqual([3200, 2000]);
  expect(jpegBytes.length).toBeGreaterThan(10_000);

  const svg = join(korvanta.home, 'diagram.svg');
  await exportAs(page, 'SVG', svg);
  const svgText = readFileSync(svg, 'utf8');
  expect(svgText.startsWith('<svg')).toBe(true);
  expect(svgText).toMatch(/^<svg[^>]* width="1600" height="1000"/);
  expect(svgText).toContain('main.users');
  expect(svgText.trimEnd().endsWith('</svg>')).toBe(true);

  // A transparent background offers no JPEG.
  await visualizer(page).getByRole('button', { name: 'Export' }).click();
  await page.getByLabel('Export background').selectOption('transparent');
  await expect(page.getByRole('menuitem', { name: 'JPEG' })).toHaveCount(0);
  await expect(page.getByRole('menuitem', { name: 'PNG' })).toBeVisible();
  await expect(page.getByRole('menuitem', { name: 'SVG' })).toBeVisible();
});

/** Screen distance, in y, from the start of the edge leaving `handle` to that handle's middle. */
async function edgeStartOffset(page: Page, edgeId: string, nodeId: string, handle: string): Promise<number> {
  return page.evaluate(
    ([edgeId, nodeId, handle]) => {
      const path = document.querySelector<SVGPathElement>(
        `.react-flow__edge[data-id="${edgeId}"] .react-flow__edge-path`,
      );
      const point = document.querySelector(`.react-flow__node[data-id="${nodeId}"] [data-handleid="${handle}"]`);
      const matrix = path?.getScreenCTM();
      if (!path || !point || !matrix) return Number.NaN;
      const start = path.getPointAtLength(0);
      const box = point.getBoundingClientRect();
      return Math.abs(start.x * matrix.b + start.y * matrix.d + matrix.f - (box.top + box.height / 2));
    },
    [edgeId, nodeId, handle],
  );
}

test('a large SQLite schema: drawn in steps to every table and key, boxes readable when zoomed in', async ({
  page,
  korvanta,
}) => {
  // 250 tables, each with two keys to earlier tables (the first to itself): names only at the fitted zoom.
  const tables = 250;
  const file = join(korvanta.home, 'large.db');
  const lines = ['BEGIN;'];
  for (let i = 0; i < tables; i++) {
    const [a, b] = i === 0 ? [0, 0] : [(i * 7) % i, (i * 13 + 1) % i];
    lines.push(
      `CREATE TABLE t${i} (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount NUMERIC, ` +
        `a_id INTEGER REFERENCES t${a}(id), b_id INTEGER REFERENCES t${b}(id));`,
    );
  }
  lines.push('COMMIT;');
  const made = spawnSync('sqlite3', [file], { input: lines.join('\n'), encoding: 'utf8' });
  expect(made.status, made.stderr).toBe(0);
  await ipc(korvanta, 'create_connection', {
    input: { name: 'Large', db_type: 'sqlite', host: file, use_keychain: true, tag_ids: [] },
  });
  await page.reload();
  await openCard(page, 'Large');
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('t0', { exact: true })).toBeAttached();
  page.on('dialog', (dialog) => void dialog.accept());
  await page.getByRole('button', { name: 'Schema Visualizer' }).click();
  // Every table a node once and every key an edge, when the last step is in.
  await expect(visualizer(page).getByTestId('schema-table-node')).toHaveCount(tables);
  await expect(visualizer(page).locator('.react-flow__edge')).toHaveCount(2 * tables);
  const names = await visualizer(page)
    .getByTestId('schema-table-node')
    .evaluateAll((boxes) => boxes.map((box) => box.getAttribute('data-table')));
  expect(new Set(names)).toEqual(new Set(Array.from({ length: tables }, (_, i) => `t${i}`)));

  // The box nearest the middle of the canvas, and the edge of its first key.
  const pane = await visualizer(page).locator('.react-flow__pane').boundingBox();
  const mx = (pane?.x ?? 0) + (pane?.width ?? 0) / 2;
  const my = (pane?.y ?? 0) + (pane?.height ?? 0) / 2;
  const name = await page.evaluate(
    ({ x, y }) => {
      let best = '';
      let distance = Infinity;
      for (const box of Array.from(document.querySelectorAll('[data-testid="schema-table-node"]'))) {
        const r = box.getBoundingClientRect();
        const d = Math.hypot(r.x + r.width / 2 - x, r.y + r.height / 2 - y);
        if (d < distance) [best, distance] = [box.getAttribute('data-table') ?? '', d];
      }
      return best;
    },
    { x: mx, y: my },
  );
  const i = Number(name.slice(1));
  const edge = `${name}.a_id->t${i === 0 ? 0 : (i * 7) % i}.id`;

  // Fitted: boxes show their names, no column rows, and edges start at their rows' points.
  const box = visualizer(page).locator(`[data-testid="schema-table-node"][data-table="${name}"]`);
  await expect(box).toContainText(`main.${name}`);
  await expect(box.getByTestId('schema-column')).toHaveCount(0);
  expect(await edgeStartOffset(page, edge, name, 'fk-a_id')).toBeLessThan(1.5);

  // Zoomed in on the box: its columns come back, and the edge still starts at its row.
  const at = await box.boundingBox();
  expect(at).not.toBeNull();
  await page.mouse.move((at?.x ?? 0) + (at?.width ?? 0) / 2, (at?.y ?? 0) + (at?.height ?? 0) / 2);
  for (let step = 0; step < 3; step++) await page.mouse.wheel(0, -400);
  await expect(box.getByTestId('schema-column')).toHaveCount(5);
  await expect(box.getByRole('button', { name: 'Collapse columns' })).toBeVisible();
  await expect.poll(() => edgeStartOffset(page, edge, name, 'fk-a_id')).toBeLessThan(1.5);

  // Selecting and dragging the box still work, and the edge follows it.
  const node = visualizer(page).locator(`.react-flow__node[data-id="${name}"]`);
  await box.locator('.kv-vis-node__name').click();
  await expect(node).toHaveClass(/selected/);
  const before = await node.getAttribute('style');
  const header = await box.locator('.kv-vis-node__name').boundingBox();
  const hx = (header?.x ?? 0) + 10;
  const hy = (header?.y ?? 0) + 5;
  await page.mouse.move(hx, hy);
  await page.mouse.down();
  for (let step = 1; step <= 10; step++) await page.mouse.move(hx + step * 8, hy + step * 5);
  await page.mouse.up();
  await expect.poll(() => node.getAttribute('style')).not.toBe(before);
  await expect.poll(() => edgeStartOffset(page, edge, name, 'fk-a_id')).toBeLessThan(1.5);
});

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP || env('KV_PG_PAGILA_DB') === '', 'the PostgreSQL server with Pagila is not running');

  const pagila = env('KV_PG_PAGILA_DB');

  test('PostgreSQL: Chinook, then Pagila through the database selector', async ({ page, korvanta }) => {
    const id = await saveServerConnection(korvanta, 'E2E Graph', 'postgresql', 'KV_PG', env('KV_PG_CHINOOK_DB'));
    await openSaved(page, 'E2E Graph', env('KV_PG_PASSWORD'));
    await expect(page.getByRole('list', { name: 'Tables' }).getByText(/^album$/i)).toBeVisible();

    await page.getByRole('button', { name: 'Schema Visualizer' }).click();
    await expectWholeGraph(page, korvanta, id, 'public');
    await expect(visualizer(page).getByRole('combobox', { name: 'Select schema' })).toHaveValue('public');

    await visualizer(page).getByRole('combobox', { name: 'Select database' }).selectOption(pagila);
    await expect(visualizer(page).locator('[data-testid="schema-table-node"][data-table="film_actor"]')).toHaveCount(1);
    await expectWholeGraph(page, korvanta, id, 'public');
    // A view is drawn too, with its own mark.
    const view = visualizer(page).locator('[data-testid="schema-table-node"][data-table="film_list"]');
    await expect(view.getByLabel('View')).toHaveCount(1);
    // The link table's edges carry the many-to-many label.
    await expect(visualizer(page).locator('.react-flow__edge').filter({ hasText: 'N:M' }).first()).toBeAttached();
  });
});
