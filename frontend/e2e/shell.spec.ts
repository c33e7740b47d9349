import { expect, test } from './fixtures';

test('the page loads and answers a command', async ({ page }) => {
  await expect(page).toHaveTitle('Korvanta');
  await expect(page.getByTestId('greet-result')).toContainText('Korvanta');
});

test('the token leaves the address but a reload still reaches the backend', async ({ page }) => {
  await expect(page.getByTestId('greet-result')).toContainText('Korvanta');
  expect(new URL(page.url()).hash).toBe('');
  await page.reload();
  await expect(page.getByTestId('greet-result')).toContainText('Korvanta');
});

test('the page opens its event socket with the token', async ({ browser, korvanta }) => {
  const page = await browser.newPage();
  const socket = page.waitForEvent('websocket', (ws) => new URL(ws.url()).pathname === '/events');
  await page.goto(korvanta.url);
  const ws = await socket;
  expect(new URL(ws.url()).searchParams.get('token')).toBe(korvanta.token);
  await page.close();
});

test('the page loads nothing from other addresses', async ({ page, externalRequests }) => {
  await expect(page.getByTestId('greet-result')).toContainText('Korvanta');
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  expect(externalRequests).toEqual([]);
});

test('without the token nothing gets through', async ({ browser, korvanta, request }) => {
  const refused = await request.post(`${korvanta.origin}/ipc`, { data: { cmd: 'greet', args: { name: 'x' } } });
  expect(refused.ok()).toBe(false);

  // A tab opened on the bare address has no token, so it has no bridge and sends nothing.
  const page = await browser.newPage();
  const sent: string[] = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/ipc') sent.push(r.url());
  });
  await page.goto(`${korvanta.origin}/`);
  await expect(page.getByTestId('greet-result')).toHaveText('');
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
  expect(sent).toEqual([]);
  await page.close();
});

test('scripts, style sheet and fonts come with their content types', async ({ browser, korvanta }) => {
  const page = await browser.newPage();
  const types = new Map<string, string>();
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (url.origin === korvanta.origin) types.set(url.pathname, response.headers()['content-type'] ?? '');
  });
  await page.goto(korvanta.url);
  await expect(page.getByTestId('greet-result')).toContainText('Korvanta');
  await page.evaluate(() => document.fonts.ready.then(() => undefined));

  const expected: [RegExp, RegExp][] = [
    [/\.js$/, /^(text|application)\/javascript/],
    [/\.css$/, /^text\/css/],
    [/\.woff2$/, /^font\/woff2/],
  ];
  const seen = [...types.entries()].filter(([path]) => expected.some(([ext]) => ext.test(path)));
  expect(
    seen.some(([path]) => path.endsWith('.woff2')),
    'the interface font was loaded',
  ).toBe(true);
  for (const [path, type] of seen) {
    const rule = expected.find(([ext]) => ext.test(path));
    expect(type, path).toMatch(rule?.[1] ?? /./);
  }
  await page.close();
});
