// The query editor as a new user meets it on the demo database: a failing statement's error is
// shown whole, wrapped, selectable and readable in both themes; a query taken from the history is
// an edit Ctrl+Z takes back; the "Destructive Query" preview is readable in the light theme; and
// the results toolbar shows the run time and how many result rows are selected.
import { lowContrastTexts } from './contrast';
import { expect, test, type Page } from './fixtures';

const DEMO = 'Korvanta Demo (SQLite)';

async function openDemoQueryTab(page: Page): Promise<void> {
  await page.getByRole('list', { name: 'Saved connections' }).getByText(DEMO, { exact: true }).click();
  await page.getByRole('button', { name: 'New query tab' }).click();
  await expect(page.getByTestId('query-editor').locator('.view-lines')).toBeVisible();
}

async function typeScript(page: Page, text: string): Promise<void> {
  await page.getByTestId('query-editor').locator('.view-lines').click();
  await page.keyboard.press('ControlOrMeta+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

const editorText = (page: Page) =>
  page
    .getByTestId('query-editor')
    .evaluate((el) => (el.querySelector('.view-lines') as HTMLElement).innerText.replace(/\u00a0/g, ' '));

const MISSING = `missing_table_${'x'.repeat(150)}`;

for (const scheme of ['light', 'dark'] as const) {
  test.describe(`${scheme} theme`, () => {
    test.use({ colorScheme: scheme });

    test('a failing statement shows its whole error, wrapped, selectable and readable', async ({ page }, testInfo) => {
      await openDemoQueryTab(page);
      await typeScript(page, `SELECT 1 AS one; SELECT * FROM ${MISSING}`);
      await page.getByRole('button', { name: 'Run Query', exact: true }).click();
      const notice = page.getByTestId('multi-result').getByRole('alert');
      await expect(notice).toContainText(`Statement 2`);
      await expect(notice).toContainText(`no such table: ${MISSING}`);
      const box = await notice.locator('.kv-notice__text').evaluate((el) => ({
        cut: el.scrollWidth > el.clientWidth + 1,
        // More than one line high: the long text wraps instead of running off the side.
        lines: el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).fontSize),
        select: getComputedStyle(el).userSelect,
      }));
      expect(box.cut).toBe(false);
      expect(box.lines).toBeGreaterThan(2);
      expect(box.select).not.toBe('none');
      expect(await lowContrastTexts(page, '[data-testid="multi-result"] [role="alert"]')).toEqual([]);
      await testInfo.attach(`${scheme}-error`, { body: await page.screenshot(), contentType: 'image/png' });
    });
  });
}

test.describe('light theme', () => {
  test.use({ colorScheme: 'light' });

  test('the "Destructive Query" preview is readable', async ({ page }, testInfo) => {
    await openDemoQueryTab(page);
    await typeScript(page, 'DELETE FROM users WHERE 1 = 0');
    await page.getByRole('button', { name: 'Run Query', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Destructive Query' });
    await expect(dialog.getByText('DELETE FROM users WHERE 1 = 0')).toBeVisible();
    await expect(page.locator('.kv-modal-panel--open')).toHaveCSS('opacity', '1');
    expect(await lowContrastTexts(page, '[role="dialog"] pre')).toEqual([]);
    await testInfo.attach('light-destructive', { body: await page.screenshot(), contentType: 'image/png' });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
  });
});

test('a query loaded from the history is an edit that Ctrl+Z takes back; the run time is shown', async ({ page }) => {
  await openDemoQueryTab(page);
  await typeScript(page, "SELECT 'from history' AS h");
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  await expect(page.getByTestId('results-time')).toHaveText(/^\d+\.\d\d ms$/);

  await typeScript(page, "SELECT 'my unsaved work' AS w");
  await page.getByRole('button', { name: 'Query history' }).click();
  const entry = page.getByRole('dialog', { name: 'Query history list' }).getByRole('listitem').first();
  await entry.hover();
  await entry.getByRole('button', { name: 'Load query into editor' }).click();
  await expect.poll(() => editorText(page)).toContain("SELECT 'from history' AS h");

  await page.getByTestId('query-editor').locator('.view-lines').click();
  await page.keyboard.press('ControlOrMeta+z');
  await expect.poll(() => editorText(page)).toContain("SELECT 'my unsaved work' AS w");
});

test('the results toolbar counts the selected rows; another run clears the selection', async ({ page }) => {
  await openDemoQueryTab(page);
  await typeScript(page, 'SELECT id, name FROM users ORDER BY id LIMIT 3');
  await page.getByRole('button', { name: 'Run Query', exact: true }).click();
  const results = page.getByRole('grid', { name: 'Results' });
  const count = page.getByRole('toolbar', { name: 'Results' }).getByTestId('selected-count');
  await expect(results.getByRole('row')).toHaveCount(4);
  await expect(count).toHaveCount(0);
  for (const [click, text] of [
    ['Select row 1', '1 selected'],
    ['Select row 3', '2 selected'],
    ['Select all rows', '3 selected'],
  ] as const) {
    await results.getByRole('checkbox', { name: click, exact: true }).click();
    await expect(count).toHaveText(text);
  }
  await expect(results.locator('[role="row"][aria-selected="true"]')).toHaveCount(3);
  await page.getByRole('button', { name: 'Re-run query' }).click();
  await expect(count).toHaveCount(0);
  await expect(results.locator('[role="row"][aria-selected="true"]')).toHaveCount(0);
});
