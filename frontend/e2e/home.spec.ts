// The home screen against the real backend: the demo card and its quick test, favourites, folders
// and moves (dialog and drag), duplicate and delete, search hand-off, and a connections file
// exported through the in-page picker and imported back.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';

const DEMO = 'Korvanta Demo (SQLite)';

async function seedSqlite(korvanta: KorvantaServer, name: string): Promise<void> {
  await ipc(korvanta, 'create_connection', {
    input: { name, db_type: 'sqlite', host: join(korvanta.home, `${name}.db`), tag_ids: [] },
  });
}

const grid = (page: Page) => page.getByRole('list', { name: 'Saved connections' });
const card = (page: Page, name: string) => grid(page).getByRole('article', { name, exact: true });

async function openActions(page: Page, name: string) {
  await card(page, name).hover();
  await card(page, name).getByRole('button', { name: 'Connection actions' }).click();
  return page.getByRole('menu', { name: 'Connection actions' });
}

async function pickPath(page: Page, path: string) {
  const picker = page.getByTestId('path-picker');
  await expect(picker).toBeVisible();
  await picker.getByTestId('path-picker-input').fill(path);
  await picker.getByTestId('path-picker-ok').click();
}

test('the demo connection card passes its quick test and opens the viewer', async ({ page }) => {
  const demo = card(page, DEMO);
  await expect(demo).toBeVisible();
  await expect(demo).toContainText('SQLite');

  const menu = await openActions(page, DEMO);
  await menu.getByRole('menuitem', { name: 'Test connection' }).click();
  await expect(page.getByTestId('quick-test')).toContainText(/^Online/);
  // The result stays for a few seconds and then gives way to the idle entry again.
  await expect(page.getByTestId('quick-test')).toHaveText('Test connection', { timeout: 10_000 });
  await page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);

  await demo.click();
  await expect(page).toHaveTitle(DEMO);
});

test('a favourite survives a reload and comes first', async ({ page, korvanta }) => {
  await seedSqlite(korvanta, 'Alpha');
  await page.reload();
  const names = () =>
    grid(page)
      .getByRole('article')
      .evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
  await expect.poll(names).toEqual(['Alpha', DEMO]);

  const menu = await openActions(page, DEMO);
  await menu.getByRole('menuitem', { name: 'Add to favorites' }).click();
  await expect(menu).toHaveCount(0);
  await page.reload();
  await expect.poll(names).toEqual([DEMO, 'Alpha']);
  const again = await openActions(page, DEMO);
  await expect(again.getByRole('menuitem', { name: 'Remove from favorites' })).toBeVisible();
});

test('folders: create, move the selection, drag a card in, breadcrumb and delete', async ({ page, korvanta }) => {
  await seedSqlite(korvanta, 'Dragged');
  await seedSqlite(korvanta, 'Moved');
  await page.reload();
  await expect(card(page, 'Moved')).toBeVisible();

  await page.getByRole('button', { name: 'New Folder' }).click();
  await page.getByPlaceholder('Folder name').fill('Work');
  await page.getByRole('button', { name: 'Create', exact: true }).click();
  const work = card(page, 'Work');
  await expect(work).toContainText('Empty folder');

  // The move dialog, for a selection of one.
  await card(page, 'Moved').hover();
  await card(page, 'Moved').getByRole('checkbox', { name: 'Select Moved' }).check();
  await page.getByRole('button', { name: 'Move to folder' }).click();
  const dialog = page.getByRole('dialog', { name: 'Move 1 item to folder' });
  await expect(dialog.getByRole('button', { name: 'Move', exact: true })).toBeDisabled();
  await dialog.getByRole('button', { name: 'Work' }).click();
  await dialog.getByRole('button', { name: 'Move', exact: true }).click();
  await expect(card(page, 'Moved')).toHaveCount(0);
  await expect(work).toContainText('1 item');

  // Drag by the handle and let go far from the folder: the nearest folder card takes it.
  await card(page, 'Dragged').hover();
  const handle = card(page, 'Dragged').getByRole('button', { name: 'Drag to move connection' });
  const box = await handle.boundingBox();
  if (!box) throw new Error('no drag handle');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 20, box.y + 20, { steps: 4 });
  await page.mouse.move(600, 700, { steps: 8 });
  await expect(work).toHaveClass(/kv-card--drop/);
  await page.mouse.up();
  await expect(card(page, 'Dragged')).toHaveCount(0);
  await expect(work).toContainText('2 items');

  await page.reload();
  await card(page, 'Work').click();
  await expect(page.getByRole('navigation', { name: 'Breadcrumb' })).toContainText('Work');
  await expect(card(page, 'Dragged')).toBeVisible();
  await expect(card(page, 'Moved')).toBeVisible();
  await expect(page.getByRole('region', { name: 'Recent' })).toHaveCount(0);

  // Deleting the folder asks first, then moves its connections up to the top level.
  await page.getByRole('navigation', { name: 'Breadcrumb' }).getByRole('button', { name: 'Delete' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete Folder' });
  await expect(confirm).toContainText(
    'Are you sure you want to delete "Work"? Any items inside this folder will be moved to the parent folder.',
  );
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(card(page, 'Work')).toHaveCount(0);
  await expect(card(page, 'Dragged')).toBeVisible();
  await expect(card(page, DEMO)).toBeVisible();
});

test('duplicate and delete from the card menu', async ({ page }) => {
  const menu = await openActions(page, DEMO);
  await menu.getByRole('menuitem', { name: 'Manage' }).click();
  await menu.getByRole('menuitem', { name: 'Duplicate' }).click();
  await expect(card(page, `${DEMO} (copy)`)).toBeVisible();

  const copyMenu = await openActions(page, `${DEMO} (copy)`);
  await copyMenu.getByRole('menuitem', { name: 'Manage' }).click();
  await copyMenu.getByRole('menuitem', { name: 'Delete…' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete Connection' });
  await expect(confirm).toContainText(`Are you sure you want to delete "${DEMO} (copy)"?`);
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(card(page, `${DEMO} (copy)`)).toHaveCount(0);
  await page.reload();
  await expect(card(page, DEMO)).toBeVisible();
  await expect(card(page, `${DEMO} (copy)`)).toHaveCount(0);
});

test('"Copy connection URL" takes the keyring password; the other entry leaves it out', async ({
  browser,
  korvanta,
}) => {
  const created = await ipc<{ id: string }>(korvanta, 'create_connection', {
    input: {
      name: 'Billing',
      db_type: 'postgresql',
      host: 'db.internal',
      port: 5433,
      username: 'app',
      database: 'billing',
      tag_ids: [],
    },
  });
  await ipc(korvanta, 'save_connection_password', { connectionId: created.id, password: 'p@ss word' });
  const context = await browser.newContext({ permissions: ['clipboard-read', 'clipboard-write'] });
  const page = await context.newPage();
  await page.goto(korvanta.url);
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());

  const menu = await openActions(page, 'Billing');
  await menu.getByRole('menuitem', { name: 'Copy connection URL', exact: true }).click();
  await expect.poll(clipboard).toBe('postgresql://app:p%40ss%20word@db.internal:5433/billing');
  const again = await openActions(page, 'Billing');
  await again.getByRole('menuitem', { name: 'Copy connection URL (no password)' }).click();
  await expect.poll(clipboard).toBe('postgresql://app@db.internal:5433/billing');
  await context.close();
});

test('search filters across folders and a pasted URI opens the new-connection view', async ({ page, korvanta }) => {
  await seedSqlite(korvanta, 'Inventory');
  await page.reload();
  const search = page.getByRole('textbox', { name: 'Search connections' });
  await search.fill('invent');
  await expect(page.getByText('Showing Search Results')).toBeVisible();
  await expect(card(page, 'Inventory')).toBeVisible();
  await expect(card(page, DEMO)).toHaveCount(0);
  await search.fill('nothing-like-this');
  await expect(page.getByText('No connections match your search.')).toBeVisible();
  await page.getByRole('button', { name: 'Clear search' }).click();
  await expect(card(page, DEMO)).toBeVisible();

  await search.fill('postgresql://alice@db.example.com:6543/sales');
  await expect(page).toHaveTitle('New Connection');
});

test('export connections to a picked path and import the file back', async ({ page, korvanta }) => {
  await seedSqlite(korvanta, 'Reports');
  await page.reload();
  await expect(card(page, 'Reports')).toBeVisible();
  const file = join(korvanta.home, 'library.json');

  await page.getByRole('button', { name: /Import \/ Export/ }).click();
  await page.getByRole('menuitem', { name: 'Export Connections' }).click();
  await pickPath(page, file);
  await expect(page.getByText('Exported 2 connections')).toBeVisible();
  expect(existsSync(file)).toBe(true);
  const exported = JSON.parse(readFileSync(file, 'utf8')) as { version: number; connections: { name: string }[] };
  expect(exported.version).toBe(1);
  expect(exported.connections.map((c) => c.name).sort()).toEqual([DEMO, 'Reports']);

  // Remove one and bring it back from the file.
  const menu = await openActions(page, 'Reports');
  await menu.getByRole('menuitem', { name: 'Manage' }).click();
  await menu.getByRole('menuitem', { name: 'Delete…' }).click();
  await page.getByRole('dialog', { name: 'Delete Connection' }).getByRole('button', { name: 'Delete' }).click();
  await expect(card(page, 'Reports')).toHaveCount(0);

  await page.getByRole('button', { name: /Import \/ Export/ }).click();
  await page.getByRole('menuitem', { name: 'Import Connections' }).click();
  await pickPath(page, file);
  await expect(page.getByText('Imported 2 connections, skipped 0')).toBeVisible();
  await expect(card(page, 'Reports')).toBeVisible();
  await expect(grid(page).getByRole('article', { name: DEMO })).toHaveCount(2);

  // A record the backend skips is counted, and its reason is there on request.
  const mixed = join(korvanta.home, 'mixed.json');
  writeFileSync(
    mixed,
    JSON.stringify([
      { name: 'Warehouse', db_type: 'mysql', host: 'wh.internal', port: 3306 },
      { name: 'Legacy', db_type: 'oracle', host: 'old.internal' },
    ]),
  );
  await page.getByRole('button', { name: /Import \/ Export/ }).click();
  await page.getByRole('menuitem', { name: 'Import Connections' }).click();
  await pickPath(page, mixed);
  await expect(page.getByText('Imported 1 connection, skipped 1')).toBeVisible();
  await expect(card(page, 'Warehouse')).toBeVisible();
  await page.getByRole('button', { name: 'Show reasons' }).click();
  await expect(page.getByRole('dialog', { name: 'Skipped records' })).toContainText('invalid db_type: oracle');
  await page.keyboard.press('Escape');

  // A file that is not a connections file is refused with the backend's reason.
  await page.getByRole('button', { name: /Import \/ Export/ }).click();
  await page.getByRole('menuitem', { name: 'Import Connections' }).click();
  await pickPath(page, join(korvanta.home, 'missing.json'));
  await expect(page.getByText(/^Import failed: /)).toBeVisible();
});
