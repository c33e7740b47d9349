// Driving a table tab's grid the way a user does: cells found by their column's header, edits
// through the cell editor, NULL through the cell menu.
import { expect, type Page } from './fixtures';

export const grid = (page: Page) => page.getByRole('grid');
export const range = (page: Page) => page.getByTestId('results-range');
export const toolbar = (page: Page) => page.getByRole('toolbar', { name: 'Table data' });

/** Opens a table's tab from the explorer. */
export async function openTable(page: Page, name: string): Promise<void> {
  await page.getByRole('list', { name: 'Tables' }).getByText(name, { exact: true }).click();
  await expect(page.getByRole('tab', { name: new RegExp(`^${name}`) })).toHaveAttribute('aria-selected', 'true');
  await expect(grid(page)).toBeVisible();
}

/** The grid cell of a column in a grid row (0 = first drawn row), scrolled into the drawn columns. */
export async function cell(page: Page, gridRow: number, column: string) {
  for (let tries = 0; tries < 12; tries += 1) {
    const head = grid(page)
      .locator('[role="columnheader"][data-col]')
      .filter({ has: page.locator('.kv-dgrid__head-name').getByText(column, { exact: true }) });
    if ((await head.count()) === 1) {
      const col = await head.getAttribute('data-col');
      return grid(page).locator(`[data-row="${gridRow}"][data-col="${col}"]`);
    }
    await grid(page).evaluate((el) => (el.scrollLeft += 400));
  }
  throw new Error(`no column ${column} in the grid`);
}

export async function editCell(page: Page, gridRow: number, column: string, text: string): Promise<void> {
  const target = await cell(page, gridRow, column);
  await target.dblclick();
  const field = target.getByRole('textbox', { name: 'Cell value' });
  await field.fill(text);
  await field.press('Enter');
  await expect(target).toHaveAttribute('data-testid', 'pending-cell');
  await expect(target).toHaveText(text);
}

export async function setNull(page: Page, gridRow: number, column: string): Promise<void> {
  const target = await cell(page, gridRow, column);
  await target.click({ button: 'right' });
  await page.getByRole('menu', { name: 'Cell actions' }).getByRole('menuitem', { name: 'Set NULL' }).click();
  await expect(target).toHaveText('NULL');
  await expect(target).toHaveAttribute('data-testid', 'pending-cell');
}
