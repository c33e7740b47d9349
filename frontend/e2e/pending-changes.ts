// The Pending Changes panel: brought back when hidden, and everything staged committed from it.
import { expect, type Page } from './fixtures';

export const panel = (page: Page) => page.getByRole('region', { name: 'Pending Changes' });

/** The panel closes on any press outside it (a menu, a dialog); its tab-bar button brings it back. */
export async function showPanel(page: Page) {
  await expect(async () => {
    if (!(await panel(page).isVisible())) await page.getByRole('button', { name: 'Changes queue' }).click();
    await expect(panel(page)).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 15_000 });
  return panel(page);
}

/** Commits the `staged` changes and waits for the toast that counts them (`toastTimeout` ms at most, if given). */
export async function commitAll(page: Page, staged: number, toastTimeout?: number): Promise<void> {
  // An earlier commit's toast may still show: wait it out, so the toast awaited below is this commit's.
  await expect(page.getByText(/change\(s\) committed/)).toHaveCount(0, { timeout: 15_000 });
  await (await showPanel(page)).getByRole('button', { name: `Commit All (${staged})` }).click();
  await expect(page.getByText(`${staged} change(s) committed`).last()).toBeVisible({ timeout: toastTimeout });
}
