// The light theme on its own surfaces: dialogs, menus and toasts are drawn on the light surface,
// and every text in them stands out from what is behind it by at least 4.5:1.
import { lowContrastTexts } from './contrast';
import { expect, test, type Page } from './fixtures';

const DEMO = 'Korvanta Demo (SQLite)';

const surfaceOf = (page: Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((el) => getComputedStyle(el).backgroundColor);

test.use({ colorScheme: 'light' });

test('dialogs, menus and toasts take the light surface and readable text', async ({ page }, testInfo) => {
  const card = page.getByRole('article', { name: DEMO });
  await expect(card).toBeVisible();
  await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('light'))).toBe(true);
  const surface = await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.style.background = 'var(--color-surface)';
    document.body.append(probe);
    const color = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return color;
  });

  // A menu.
  await card.getByRole('button', { name: 'Connection actions' }).click();
  const menu = page.getByRole('menu', { name: 'Connection actions' });
  await expect(menu).toBeVisible();
  expect(await surfaceOf(page, '[role="menu"]')).toBe(surface);
  expect(await lowContrastTexts(page, '[role="menu"]')).toEqual([]);
  await page.keyboard.press('Escape');
  await expect(menu).toBeHidden();

  // A toolbar menu.
  await page.getByRole('button', { name: 'Import / Export' }).click();
  await expect(page.getByRole('menu', { name: 'Import / Export' })).toBeVisible();
  expect(await lowContrastTexts(page, '[role="menu"]')).toEqual([]);
  await page.getByRole('heading', { name: 'Saved Connections' }).click();

  // A dialog, and the toast its refusal shows.
  await page.getByRole('button', { name: 'New Folder' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Folder' });
  await expect(dialog).toBeVisible();
  await expect(page.locator('.kv-modal-panel--open')).toHaveCSS('opacity', '1');
  expect(await surfaceOf(page, '[role="dialog"]')).toBe(surface);
  expect(await lowContrastTexts(page, '[role="dialog"]')).toEqual([]);
  await dialog.getByRole('button', { name: 'Create' }).click();
  const toast = page.locator('.kv-toast').filter({ hasText: 'Name must not be empty' });
  await expect(toast).toBeVisible();
  await expect(toast).toHaveCSS('opacity', '1');
  expect(await lowContrastTexts(page, '.kv-toast')).toEqual([]);
  await testInfo.attach('light-dialog-and-toast', { body: await page.screenshot(), contentType: 'image/png' });
});
