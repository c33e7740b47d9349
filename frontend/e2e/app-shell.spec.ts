// The root view against the real backend: start-up, a failed first load with Retry, and the
// appearance settings taking effect and surviving a restart.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Request } from '@playwright/test';
import { expect, ipc, restart, test, type KorvantaServer, type Page } from './fixtures';

// A saved connection made through the backend before the page opens.
const SAVED = 'E2E Library';

async function seedConnection(korvanta: KorvantaServer): Promise<void> {
  await ipc(korvanta, 'create_connection', {
    input: { name: SAVED, db_type: 'sqlite', host: join(korvanta.home, 'e2e.db'), tag_ids: [] },
  });
}

const savedCard = (page: Page) => page.getByRole('list', { name: 'Saved connections' }).getByText(SAVED);

function storeFile(korvanta: KorvantaServer): string {
  return join(korvanta.home, 'data', 'com.osterhavelin.korvanta', 'korvanta.db');
}

/** Runs SQL on the store file beside the running program, as another process would. */
function sqlite(file: string, sql: string): void {
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, sql]);
}

/** Commands the page sends, in order, without the window calls and the smoke-test greeting. */
function recordCommands(page: Page): string[] {
  const seen: string[] = [];
  page.on('request', (request: Request) => {
    if (new URL(request.url()).pathname !== '/ipc' || request.method() !== 'POST') return;
    const body = request.postDataJSON() as { cmd?: string; args?: Record<string, unknown> } | null;
    const cmd = body?.cmd ?? '';
    if (cmd === 'greet' || cmd.startsWith('plugin:window|')) return;
    seen.push(cmd === 'get_recent_connections' ? `${cmd} ${JSON.stringify(body?.args)}` : cmd);
  });
  return seen;
}

async function openPage(browser: Browser, url: string): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(url);
  return page;
}

async function storeReady(korvanta: KorvantaServer): Promise<string> {
  const file = storeFile(korvanta);
  await expect.poll(() => existsSync(file)).toBe(true);
  return file;
}

test('start-up loads the library and settings, listens for backup progress and shows home', async ({
  browser,
  korvanta,
}) => {
  await seedConnection(korvanta);
  const page = await browser.newPage();
  const commands = recordCommands(page);
  await page.goto(korvanta.url);

  await expect(savedCard(page)).toBeVisible();
  // The start-up step registers the demo database as a saved connection.
  await expect(page.getByRole('list', { name: 'Saved connections' }).getByText('Korvanta Demo (SQLite)')).toBeVisible();
  await expect(page).toHaveTitle('Korvanta');
  await expect.poll(() => commands.length).toBeGreaterThanOrEqual(7);
  // The four loads go out together, before any answer; the listener waits for the event socket,
  // and the tag order and the recent list follow the library.
  expect(commands.slice(0, 4)).toEqual(['get_connections', 'get_folders', 'get_tags', 'get_settings']);
  expect(commands.slice(4).sort()).toEqual([
    'get_recent_connections {"limit":8}',
    'get_settings',
    'plugin:event|listen',
  ]);
  await expect(page.getByRole('alert')).toHaveCount(0);
  await page.close();
});

test('a failed first load shows the error with Retry, and Retry loads the library', async ({ browser, korvanta }) => {
  const file = await storeReady(korvanta);
  await seedConnection(korvanta);
  sqlite(file, 'ALTER TABLE tags RENAME TO tags_away;');
  const page = await openPage(browser, korvanta.url);

  const banner = page.getByRole('alert');
  await expect(banner).toContainText('no such table: tags');
  await expect(page.getByRole('button', { name: 'New Connection' })).toBeVisible();
  await expect(savedCard(page)).toHaveCount(0);

  sqlite(file, 'ALTER TABLE tags_away RENAME TO tags;');
  await banner.getByRole('button', { name: 'Retry' }).click();
  await expect(savedCard(page)).toBeVisible();
  await expect(page.getByRole('alert')).toHaveCount(0);
  await page.close();
});

// What the user sees behind the views: the root element the entry page paints before the sheet loads.
const canvas = (page: Page) =>
  page.evaluate(() => {
    const root = document.getElementById('root');
    return root ? getComputedStyle(root).backgroundColor : '';
  });
const hasLight = (page: Page) => page.evaluate(() => document.documentElement.classList.contains('light'));

test('a theme change applies at once and survives a restart', async ({ browser, korvanta }) => {
  await seedConnection(korvanta);
  const page = await browser.newPage({ colorScheme: 'dark' });
  await page.goto(korvanta.url);
  await expect(savedCard(page)).toBeVisible();
  expect(await hasLight(page)).toBe(false);
  expect(await canvas(page)).toBe('rgb(10, 10, 11)');

  await page.getByRole('button', { name: 'Settings' }).click();
  await expect(page).toHaveTitle('Settings');
  await page.getByRole('radio', { name: 'Light' }).click();
  await expect(page.getByRole('radio', { name: 'Light' })).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => hasLight(page)).toBe(true);
  expect(await canvas(page)).toBe('rgb(250, 250, 250)');

  // "System" follows the browser's scheme, also when it changes later.
  await page.getByRole('radio', { name: 'System' }).click();
  await expect.poll(() => hasLight(page)).toBe(false);
  await page.emulateMedia({ colorScheme: 'light' });
  await expect.poll(() => hasLight(page)).toBe(true);
  await page.emulateMedia({ colorScheme: 'dark' });
  await expect.poll(() => hasLight(page)).toBe(false);

  await page.getByRole('radio', { name: 'Light' }).click();
  await expect.poll(() => hasLight(page)).toBe(true);
  await page.getByRole('button', { name: 'Back' }).click();
  await expect(page).toHaveTitle('Korvanta');

  const second = await restart(korvanta);
  try {
    const again = await browser.newPage({ colorScheme: 'dark' });
    await again.goto(second.url);
    await expect(savedCard(again)).toBeVisible();
    await expect.poll(() => hasLight(again)).toBe(true);
    await again.close();
  } finally {
    await second.stop();
    await page.close();
  }
});

test('the palette shortcut focuses the home search box', async ({ page }) => {
  await expect(page.getByRole('heading', { name: 'Connections' })).toBeVisible();
  await page.keyboard.press('Control+k');
  await expect(page.getByRole('textbox', { name: 'Search connections' })).toBeFocused();
});
