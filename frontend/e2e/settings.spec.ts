// The settings screen against the real backend: changes that survive a restart, the shortcut
// recorder, tags reaching the home screen, a settings file round trip through the in-page picker,
// and the demo database buttons.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, restart, test, type Page } from './fixtures';

const DEMO = 'Korvanta Demo (SQLite)';

async function openSettings(page: Page, tab?: string) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await expect(page).toHaveTitle('Settings');
  if (tab) await page.getByRole('tab', { name: tab }).click();
}

async function pickPath(page: Page, path: string) {
  const picker = page.getByTestId('path-picker');
  await expect(picker).toBeVisible();
  await picker.getByTestId('path-picker-input').fill(path);
  await picker.getByTestId('path-picker-ok').click();
}

const accent = (page: Page) => page.evaluate(() => document.documentElement.style.getPropertyValue('--color-accent'));

test('changes on every tab are kept and survive a restart', async ({ browser, page, korvanta }) => {
  await openSettings(page);
  await page.getByRole('radio', { name: '#EC4899' }).click();
  await expect(page.getByRole('radio', { name: '#EC4899' })).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => accent(page)).toBe('#EC4899');
  await page.getByRole('combobox', { name: 'Font size' }).selectOption('large');
  await expect.poll(() => page.evaluate(() => document.documentElement.dataset.fontSize)).toBe('large');
  await page.getByRole('combobox', { name: 'Rows per page' }).selectOption('200');

  await page.getByRole('tab', { name: 'Editor' }).click();
  await page.getByRole('combobox', { name: 'Font family' }).selectOption('Fira Code');
  await page.getByRole('switch', { name: 'Minimap' }).click();
  await expect(page.getByRole('switch', { name: 'Minimap' })).toHaveAttribute('aria-checked', 'true');

  await page.getByRole('tab', { name: 'Advanced' }).click();
  await page.getByRole('switch', { name: 'Confirm before delete' }).click();
  await expect(page.getByRole('switch', { name: 'Confirm before delete' })).toHaveAttribute('aria-checked', 'false');
  const port = page.getByRole('spinbutton', { name: 'PostgreSQL port' });
  await port.fill('6543');
  await expect(port).toHaveValue('6543');

  await page.getByRole('tab', { name: 'Shortcuts' }).click();
  const row = page.getByTestId('shortcut-command_palette');
  await row.hover();
  await row.getByRole('button', { name: 'Record new shortcut' }).click();
  await expect(row.getByText('Listening…')).toBeVisible();
  await page.keyboard.press('Control+Shift+P');
  await expect(row.getByRole('button', { name: 'Ctrl+Shift+P' })).toBeVisible();

  const second = await restart(korvanta);
  try {
    const again = await browser.newPage();
    await again.goto(second.url);
    await expect.poll(() => accent(again)).toBe('#EC4899');
    await openSettings(again);
    await expect(again.getByRole('combobox', { name: 'Rows per page' })).toHaveValue('200');
    await again.getByRole('tab', { name: 'Editor' }).click();
    await expect(again.getByRole('combobox', { name: 'Font family' })).toHaveValue('Fira Code');
    await expect(again.getByRole('switch', { name: 'Minimap' })).toHaveAttribute('aria-checked', 'true');
    await again.getByRole('tab', { name: 'Advanced' }).click();
    await expect(again.getByRole('switch', { name: 'Confirm before delete' })).toHaveAttribute('aria-checked', 'false');
    await expect(again.getByRole('spinbutton', { name: 'PostgreSQL port' })).toHaveValue('6543');
    await again.getByRole('tab', { name: 'Shortcuts' }).click();
    // The recorded binding is live: it focuses the home search; the reset link brings Ctrl+K back.
    await again.getByRole('button', { name: 'Back' }).click();
    await again.keyboard.press('Control+Shift+P');
    await expect(again.getByRole('textbox', { name: 'Search connections' })).toBeFocused();
    await openSettings(again, 'Shortcuts');
    await again.getByTestId('shortcut-command_palette').getByRole('button', { name: 'Ctrl+Shift+P' }).click();
    await expect(again.getByTestId('shortcut-command_palette').getByText('Ctrl+K')).toBeVisible();
    await again.close();
  } finally {
    await second.stop();
  }
});

test('a tag made in Settings is offered by the home tag filter, in the saved order', async ({ page }) => {
  await openSettings(page, 'Tags');
  await expect(page.getByText('No tags yet. Create one above.')).toBeVisible();
  for (const name of ['alpha', 'beta']) {
    await page.getByPlaceholder('Tag name').fill(name);
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect(page.getByRole('list', { name: 'Tags' }).getByText(name, { exact: true })).toBeVisible();
  }
  await page.getByRole('list', { name: 'Tags' }).getByRole('button', { name: 'Move tag down' }).first().click();
  const rowNames = page.getByRole('list', { name: 'Tags' }).locator('.kv-settings__tag-name');
  await expect(rowNames).toHaveText(['beta', 'alpha']);

  // Dragging a row by its handle onto another puts it in that row's place.
  await page.getByPlaceholder('Tag name').fill('gamma');
  await page.getByRole('button', { name: 'Add', exact: true }).click();
  await expect(rowNames).toHaveText(['beta', 'alpha', 'gamma']);
  const handle = await page.getByRole('button', { name: 'Drag gamma' }).boundingBox();
  const target = await page.getByRole('list', { name: 'Tags' }).getByText('beta', { exact: true }).boundingBox();
  if (!handle || !target) throw new Error('no rows to drag');
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2, target.y + target.height / 2, { steps: 6 });
  await page.mouse.up();
  await expect(rowNames).toHaveText(['gamma', 'beta', 'alpha']);
  await page.getByRole('button', { name: 'Delete tag gamma' }).click();
  await expect(rowNames).toHaveText(['beta', 'alpha']);

  await page.getByRole('button', { name: 'Back' }).click();
  await page.getByRole('button', { name: /^Tags/ }).click();
  const menu = page.getByRole('menu', { name: 'Tag filter' });
  await expect(menu.locator('.kv-menu__label')).toHaveText(['beta', 'alpha']);
  await menu.getByText('Manage tags').click();
  await expect(page).toHaveTitle('Settings');

  await page.getByRole('tab', { name: 'Tags' }).click();
  await page.getByRole('button', { name: 'Delete tag alpha' }).click();
  await expect(page.getByText('Deleted tag "alpha"')).toBeVisible();
  await expect(rowNames).toHaveText(['beta']);
});

test('settings export to a picked file, a refused file, and the import back', async ({ page, korvanta }) => {
  await openSettings(page);
  await page.getByRole('radio', { name: 'Dark' }).click();
  await expect(page.getByRole('radio', { name: 'Dark' })).toHaveAttribute('aria-checked', 'true');
  const file = join(korvanta.home, 'my-settings.json');
  await page.getByRole('button', { name: 'Export settings' }).click();
  await pickPath(page, file);
  await expect(page.getByText('Settings exported')).toBeVisible();

  await page.getByRole('radio', { name: 'Light' }).click();
  await expect(page.getByRole('radio', { name: 'Light' })).toHaveAttribute('aria-checked', 'true');

  const bad = join(korvanta.home, 'bad-settings.json');
  const exported = JSON.parse(readFileSync(file, 'utf8')) as {
    schemaVersion: number;
    settings: Record<string, unknown>;
  };
  expect(exported.schemaVersion).toBe(1);
  expect(exported.settings.theme).toBe('dark');
  writeFileSync(
    bad,
    JSON.stringify({ ...exported, settings: { ...exported.settings, theme: 'blue', table_page_size: 0 } }),
  );
  await page.getByRole('button', { name: 'Import settings' }).click();
  await pickPath(page, bad);
  await expect(page.getByText('Invalid settings: theme, table_page_size', { exact: true })).toBeVisible();

  await page.getByRole('button', { name: 'Import settings' }).click();
  await pickPath(page, file);
  await expect(page.getByText('Settings imported')).toBeVisible();
  await expect(page.getByRole('radio', { name: 'Dark' })).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('light'))).toBe(false);
});

test('the demo buttons re-add the demo connection and regenerate its data', async ({ page }) => {
  // Deleting asks first (the default), then the card is gone.
  const demo = page.getByRole('list', { name: 'Saved connections' }).getByRole('article', { name: DEMO });
  await demo.hover();
  await demo.getByRole('button', { name: 'Connection actions' }).click();
  await page.getByRole('menuitem', { name: 'Manage' }).click();
  await page.getByRole('menuitem', { name: 'Delete…' }).click();
  await page.getByRole('dialog', { name: 'Delete Connection' }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText('No connections yet. Create one to get started.')).toBeVisible();

  await openSettings(page);
  await page.getByRole('button', { name: 'Re-add demo' }).click();
  await expect(page.getByText('Demo database connection re-created.')).toBeVisible();

  await page.getByRole('button', { name: 'Regenerate demo' }).click();
  const confirm = page.getByRole('dialog', { name: 'Regenerate demo database?' });
  await expect(confirm).toContainText(
    'This deletes the current demo file and re-seeds it with fresh data. Any edits or changes you made against the demo will be lost.',
  );
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await expect(confirm).toHaveCount(0);
  await page.getByRole('button', { name: 'Regenerate demo' }).click();
  await page
    .getByRole('dialog', { name: 'Regenerate demo database?' })
    .getByRole('button', { name: 'Regenerate' })
    .click();
  await expect(page.getByText('Demo database regenerated with fresh data.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Regenerate demo' })).toBeEnabled();

  await page.getByRole('button', { name: 'Back' }).click();
  await expect(demo).toBeVisible();
});
