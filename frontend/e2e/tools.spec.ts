// The Tools view against the real backend: a SQLite backup of the demo database through the
// in-page path picker, followed to its end in the job display.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './fixtures';

test('a SQLite backup of the demo database completes and writes the dump', async ({ page, korvanta }) => {
  await page
    .getByRole('list', { name: 'Saved connections' })
    .getByText('Korvanta Demo (SQLite)', { exact: true })
    .click();
  await expect(page).toHaveTitle('Korvanta Demo (SQLite)');
  await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Tools' }).click();

  await expect(page.getByRole('combobox', { name: 'Operation' })).toHaveValue('backup');
  await expect(page.getByText('Create a database backup', { exact: true })).toBeVisible();
  // SQLite: neither a format nor a schema row.
  await expect(page.getByRole('combobox', { name: 'Format' })).toHaveCount(0);
  await expect(page.getByRole('combobox', { name: 'Schema' })).toHaveCount(0);

  const target = join(korvanta.home, 'demo-backup.sql');
  await page.getByRole('button', { name: 'Browse for file' }).click();
  const picker = page.getByTestId('path-picker-input');
  await expect(picker).toHaveValue('backup.db');
  await picker.fill(target);
  await page.getByTestId('path-picker-ok').click();
  await expect(page.getByRole('textbox', { name: 'Output File' })).toHaveValue(target);

  await page.getByRole('button', { name: 'Start Backup' }).click();
  const progress = page.getByTestId('backup-progress');
  await expect(progress).toContainText('Completed');
  await expect(page.getByTestId('progress-bar-fill')).toHaveAttribute('style', /width: 100%/);
  await expect(page.getByText('Backup completed successfully')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Start Backup' })).toBeEnabled();

  expect(existsSync(target)).toBe(true);
  const dump = readFileSync(target, 'utf8');
  expect(dump).toContain('BEGIN TRANSACTION;');
  expect(dump).toContain('CREATE TABLE');
  expect(dump.trimEnd().endsWith('COMMIT;')).toBe(true);

  // The job outlives the panel: Restore shows it, with its own confirmation unchecked.
  await page.getByRole('combobox', { name: 'Operation' }).selectOption('Restore');
  await expect(page.getByTestId('backup-progress')).toContainText('Completed');
  await expect(page.getByTestId('restore-confirm-checkbox')).not.toBeChecked();
  await expect(page.getByRole('button', { name: 'Start Restore' })).toBeDisabled();
});
