// The explorer's table list: a table's row and the entries of its options menu.
import type { Page } from './fixtures';

export const tableRow = (page: Page, table: string) =>
  page
    .getByRole('list', { name: 'Tables' })
    .getByRole('listitem')
    .filter({ has: page.getByText(table, { exact: true }) })
    .first();

/** Picks an entry of a table's options menu, which shows while the pointer is over the row. */
export async function tableMenu(page: Page, table: string, entry: string): Promise<void> {
  const row = tableRow(page, table);
  await row.hover();
  await row.getByRole('button', { name: 'Table options', exact: true }).click();
  await page.getByRole('menu').getByRole('menuitem', { name: entry, exact: true }).click();
}
