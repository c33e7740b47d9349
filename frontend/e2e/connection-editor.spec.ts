// The connection editor against the real backend and the real Secret Service: connections made
// from a URI, a preset and a file path, their passwords in the keyring and never in korvanta.db.
// Run inside scripts/keyring-run.sh so a keyring answers.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type KorvantaServer, type Page } from './fixtures';

const SERVICE = 'com.osterhavelin.korvanta';

interface Saved {
  id: string;
  name: string;
  db_type: string;
  host: string;
  port: number | null;
  username: string | null;
  database: string | null;
  ssl_mode: string | null;
  use_keychain: boolean;
}

async function ipc<T>(korvanta: KorvantaServer, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const response = await fetch(`${korvanta.origin}/ipc`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${korvanta.token}`, 'Content-Type': 'application/json', Origin: korvanta.origin },
    body: JSON.stringify({ cmd, args }),
  });
  const text = await response.text();
  expect(response.ok, text).toBe(true);
  // The serve mode answers {"ok": value} or {"err": text}.
  return (JSON.parse(text) as { ok: T }).ok;
}

async function savedNamed(korvanta: KorvantaServer, name: string): Promise<Saved> {
  const list = await ipc<Saved[]>(korvanta, 'get_connections');
  const found = list.find((c) => c.name === name);
  expect(found, `no saved connection named ${name}`).toBeDefined();
  return found!;
}

/** The secret under an account, read straight from the Secret Service; null when there is none. */
function keyring(account: string): string | null {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', SERVICE, 'account', account], { encoding: 'utf8' });
  } catch {
    return null;
  }
}

/** Every byte of the store file and its journal, as text, to look for secrets in. */
function storeText(korvanta: KorvantaServer): string {
  const base = join(korvanta.home, 'data', SERVICE, 'korvanta.db');
  return ['', '-wal', '-journal']
    .map((suffix) => base + suffix)
    .filter((file) => existsSync(file))
    .map((file) => readFileSync(file).toString('latin1'))
    .join('\n');
}

const toast = (page: Page, text: string | RegExp) => page.getByRole('status').filter({ hasText: text });

async function openEditor(page: Page) {
  await page.getByRole('button', { name: 'New Connection' }).click();
  await expect(page).toHaveTitle('New Connection');
}

async function save(page: Page) {
  await page.getByRole('button', { name: 'Save Connection' }).click();
  await expect(toast(page, 'Connection saved')).toBeVisible();
  await expect(page).toHaveTitle('Korvanta');
}

test('a PostgreSQL connection from a pasted URI keeps its password in the keyring only', async ({ page, korvanta }) => {
  await openEditor(page);
  await page.getByRole('textbox', { name: 'Connection URI' }).fill('postgres://alice:Pg%40ss-e2e-1@db.example.com:6543/sales?sslmode=require');
  await expect(page.getByTestId('provider-grid')).toHaveCount(0);
  await expect(page.getByLabel('Host')).toHaveValue('db.example.com');
  await expect(page.getByLabel('Port')).toHaveValue('6543');
  await expect(page.getByLabel('User')).toHaveValue('alice');
  await expect(page.getByLabel('Database')).toHaveValue('sales');
  await page.getByLabel('Connection Label').fill('Sales PG');
  await page.getByRole('tab', { name: 'SSH / SSL' }).click();
  await page.getByRole('tab', { name: 'SSL', exact: true }).click();
  await page.getByRole('combobox', { name: 'SSL Mode' }).selectOption('require');
  await save(page);

  const saved = await savedNamed(korvanta, 'Sales PG');
  expect(saved).toMatchObject({ db_type: 'postgresql', host: 'db.example.com', port: 6543, username: 'alice', database: 'sales', ssl_mode: 'require', use_keychain: true });
  expect(keyring(saved.id)).toBe('Pg@ss-e2e-1');
  expect(storeText(korvanta)).not.toContain('Pg@ss-e2e-1');
});

test('a MySQL connection from a preset, with SSH secrets in the keyring', async ({ page, korvanta }) => {
  await openEditor(page);
  await page.getByRole('button', { name: 'MySQL', exact: true }).click();
  await expect(page.getByTestId('engine-badge')).toContainText('MySQL');
  await expect(page.getByLabel('Port')).toHaveValue('3306');
  await page.getByLabel('Connection Label').fill('Shop MySQL');
  await page.getByLabel('Host').fill('127.0.0.1');
  await page.getByLabel('User').fill('shop');
  await page.getByLabel('Password', { exact: true }).fill('My-e2e-pass-2');
  await page.getByRole('tab', { name: 'SSH / SSL' }).click();
  await page.getByLabel('SSH Host').fill('bastion.example.com');
  await page.getByLabel('SSH User').fill('ops');
  await page.getByLabel('SSH Password').fill('Ssh-e2e-pass-3');
  await save(page);

  const saved = await savedNamed(korvanta, 'Shop MySQL');
  expect(saved).toMatchObject({ db_type: 'mysql', host: '127.0.0.1', port: 3306, username: 'shop' });
  expect(keyring(saved.id)).toBe('My-e2e-pass-2');
  expect(keyring(`ssh_password:${saved.id}`)).toBe('Ssh-e2e-pass-3');
  expect(keyring(`ssh_passphrase:${saved.id}`)).toBeNull();
  const store = storeText(korvanta);
  expect(store).not.toContain('My-e2e-pass-2');
  expect(store).not.toContain('Ssh-e2e-pass-3');
});

test('an SQLite connection by path through the in-page path field', async ({ page, korvanta }) => {
  const file = join(korvanta.home, 'notes.sqlite');
  await openEditor(page);
  await page.getByRole('button', { name: 'SQLite' }).click();
  await expect(page.getByLabel('Port')).toHaveCount(0);
  await page.getByRole('button', { name: 'Browse…' }).click();
  await page.getByTestId('path-picker-input').fill(file);
  await page.getByTestId('path-picker-ok').click();
  await expect(page.getByRole('textbox', { name: 'File Path' })).toHaveValue(file);
  await page.getByLabel('Connection Label').fill('Notes');
  await save(page);

  const saved = await savedNamed(korvanta, 'Notes');
  expect(saved).toMatchObject({ db_type: 'sqlite', host: file, port: null });
  expect(keyring(saved.id)).toBeNull();
});

test('with the keychain off the typed password is stored nowhere', async ({ page, korvanta }) => {
  await openEditor(page);
  await page.getByRole('textbox', { name: 'Connection URI' }).fill('postgresql://bob:Never-stored-4@127.0.0.1/app');
  await page.getByLabel('Connection Label').fill('Ephemeral');
  await page.getByRole('checkbox', { name: 'Enable keychain' }).uncheck();
  await save(page);

  const saved = await savedNamed(korvanta, 'Ephemeral');
  expect(saved.use_keychain).toBe(false);
  expect(keyring(saved.id)).toBeNull();
  expect(storeText(korvanta)).not.toContain('Never-stored-4');
});

test('validation stops a save, an unknown scheme stays in the entry step, and Test reports the answer', async ({ page, korvanta }) => {
  await openEditor(page);
  const uri = page.getByRole('textbox', { name: 'Connection URI' });
  await uri.fill('mongodb://localhost/x');
  await expect(page.getByTestId('provider-grid')).toBeVisible();
  await page.getByRole('button', { name: 'Save Connection' }).click();
  await expect(toast(page, 'name is required')).toBeVisible();

  await uri.fill('postgresql://nobody:pw@127.0.0.1:1/none');
  await page.getByLabel('Connection Label').fill('Nowhere');
  const testButton = page.getByRole('button', { name: 'Test Connection' });
  await testButton.click();
  // Whatever the backend answers (nothing listens on port 1), it arrives as an error toast.
  await expect(page.locator('[role="status"][data-type="error"]').last()).toBeVisible();
  await expect(testButton).toBeEnabled();

  await page.getByRole('button', { name: 'Back' }).click();
  await expect(page).toHaveTitle('Korvanta');
  const list = await ipc<Saved[]>(korvanta, 'get_connections');
  expect(list.map((c) => c.name)).not.toContain('Nowhere');
});
