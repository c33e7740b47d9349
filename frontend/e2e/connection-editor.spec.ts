// The connection editor against the real backend and the real Secret Service: connections made
// from a URI, a preset and a file path, their passwords in the keyring and never in korvanta.db.
// Run inside scripts/keyring-run.sh so a keyring answers.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';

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
  ssh_auth_method: string | null;
  folder_id: string | null;
  use_keychain: boolean;
}

async function savedNamed(korvanta: KorvantaServer, name: string): Promise<Saved> {
  const list = await ipc<Saved[]>(korvanta, 'get_connections', {});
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
  await page
    .getByLabel('Connection URI', { exact: true })
    .fill('postgres://alice:Pg%40ss-e2e-1@db.example.com:6543/sales?sslmode=require');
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
  expect(saved).toMatchObject({
    db_type: 'postgresql',
    host: 'db.example.com',
    port: 6543,
    username: 'alice',
    database: 'sales',
    ssl_mode: 'require',
    use_keychain: true,
  });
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
  await page.getByLabel('Connection URI', { exact: true }).fill('postgresql://bob:Never-stored-4@127.0.0.1/app');
  await page.getByLabel('Connection Label').fill('Ephemeral');
  await page.getByRole('checkbox', { name: 'Enable keychain' }).uncheck();
  await save(page);

  const saved = await savedNamed(korvanta, 'Ephemeral');
  expect(saved.use_keychain).toBe(false);
  expect(keyring(saved.id)).toBeNull();
  expect(storeText(korvanta)).not.toContain('Never-stored-4');
});

test('validation stops a save, an unknown scheme stays in the entry step, and Test reports the answer', async ({
  page,
  korvanta,
}) => {
  await openEditor(page);
  const uri = page.getByLabel('Connection URI', { exact: true });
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
  const list = await ipc<Saved[]>(korvanta, 'get_connections', {});
  expect(list.map((c) => c.name)).not.toContain('Nowhere');
});

// Edit, delete and folders are reached from the home screen's cards, toolbar and breadcrumb.

interface SeedOptions {
  password?: string;
  sshPassword?: string;
  extra?: Record<string, unknown>;
}

async function seed(korvanta: KorvantaServer, name: string, options: SeedOptions = {}): Promise<Saved> {
  const input = {
    name,
    db_type: 'postgresql',
    host: 'pg.internal',
    port: 5432,
    username: 'app',
    tag_ids: [],
    ...options.extra,
  };
  const saved = await ipc<Saved>(korvanta, 'create_connection', { input });
  if (options.password)
    await ipc(korvanta, 'save_connection_password', { connectionId: saved.id, password: options.password });
  if (options.sshPassword)
    await ipc(korvanta, 'save_connection_ssh_password', { connectionId: saved.id, password: options.sshPassword });
  return saved;
}

const card = (page: Page, name: string) => page.getByRole('article', { name, exact: true });

async function cardAction(page: Page, name: string, entry: 'Edit…' | 'Delete…') {
  const target = card(page, name);
  await target.hover();
  await target.getByRole('button', { name: 'Connection actions' }).click();
  await target.getByRole('menuitem', { name: 'Manage' }).click();
  await target.getByRole('menuitem', { name: entry }).click();
}

async function editDialog(page: Page, name: string) {
  await cardAction(page, name, 'Edit…');
  const dialog = page.getByRole('dialog', { name: 'Edit Connection' });
  await expect(dialog).toBeVisible();
  return dialog;
}

async function saveEdit(page: Page) {
  await page
    .getByRole('dialog', { name: 'Edit Connection' })
    .getByRole('button', { name: 'Save', exact: true })
    .click();
  await expect(toast(page, 'Connection updated').last()).toBeVisible();
  await expect(page.getByRole('dialog', { name: 'Edit Connection' })).toHaveCount(0);
}

test('editing keeps stored secrets unless told otherwise, and removes the ones no longer used', async ({
  page,
  korvanta,
}) => {
  const saved = await seed(korvanta, 'Billing', {
    password: 'Seed-db-5',
    sshPassword: 'Seed-ssh-6',
    extra: { ssh_host: 'bastion.internal', ssh_user: 'ops', ssh_auth_method: 'password' },
  });
  await page.reload();

  let dialog = await editDialog(page, 'Billing');
  await expect(dialog.getByLabel('Host')).toHaveValue('pg.internal');
  await expect(dialog.getByLabel('Password', { exact: true })).toHaveValue('');
  await dialog.getByLabel('Connection Label').fill('Billing EU');
  await dialog.getByRole('tab', { name: 'SSH / SSL' }).click();
  await dialog.getByRole('tab', { name: 'SSL', exact: true }).click();
  await dialog.getByRole('combobox', { name: 'SSL Mode' }).selectOption('require');
  await saveEdit(page);
  expect(await savedNamed(korvanta, 'Billing EU')).toMatchObject({
    id: saved.id,
    ssl_mode: 'require',
    use_keychain: true,
  });
  expect(keyring(saved.id)).toBe('Seed-db-5');
  expect(keyring(`ssh_password:${saved.id}`)).toBe('Seed-ssh-6');

  // Reopened: the saved SSL mode is shown; keychain off and key login drop two secrets, add one.
  dialog = await editDialog(page, 'Billing EU');
  await dialog.getByRole('checkbox', { name: 'Enable keychain' }).uncheck();
  await dialog.getByRole('tab', { name: 'SSH / SSL' }).click();
  await dialog.getByRole('tab', { name: 'SSL', exact: true }).click();
  await expect(dialog.getByRole('combobox', { name: 'SSL Mode' })).toHaveValue('require');
  await dialog.getByRole('tab', { name: 'SSH', exact: true }).click();
  await dialog.getByRole('combobox', { name: 'Auth Method' }).selectOption('key');
  await dialog.getByRole('textbox', { name: 'Private Key' }).fill(join(korvanta.home, 'id_ed25519'));
  await dialog.getByLabel('Passphrase').fill('Phrase-e2e-7');
  await saveEdit(page);
  expect(await savedNamed(korvanta, 'Billing EU')).toMatchObject({ use_keychain: false, ssh_auth_method: 'key' });
  expect(keyring(saved.id)).toBeNull();
  expect(keyring(`ssh_password:${saved.id}`)).toBeNull();
  expect(keyring(`ssh_passphrase:${saved.id}`)).toBe('Phrase-e2e-7');

  // Keychain on again with a new password: stored; clearing the SSH host drops the passphrase.
  dialog = await editDialog(page, 'Billing EU');
  await dialog.getByRole('checkbox', { name: 'Enable keychain' }).check();
  await dialog.getByLabel('Password', { exact: true }).fill('New-db-e2e-8');
  await dialog.getByRole('tab', { name: 'SSH / SSL' }).click();
  await dialog.getByLabel('SSH Host').fill('');
  await saveEdit(page);
  expect(keyring(saved.id)).toBe('New-db-e2e-8');
  expect(keyring(`ssh_passphrase:${saved.id}`)).toBeNull();
  const store = storeText(korvanta);
  for (const secret of ['Seed-db-5', 'Seed-ssh-6', 'Phrase-e2e-7', 'New-db-e2e-8']) expect(store).not.toContain(secret);
});

test('deleting a connection asks first, Cancel keeps it, and its secrets go with it', async ({ page, korvanta }) => {
  const first = await seed(korvanta, 'Old Reports', {
    password: 'Del-db-9',
    sshPassword: 'Del-ssh-10',
    extra: { ssh_host: 'b' },
  });
  const second = await seed(korvanta, 'Scratch', { password: 'Del-db-11' });
  await page.reload();

  await cardAction(page, 'Old Reports', 'Delete…');
  const confirm = page.getByRole('dialog', { name: 'Delete Connection' });
  await expect(confirm).toContainText('Are you sure you want to delete "Old Reports"?');
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await expect(confirm).toHaveCount(0);
  await expect(card(page, 'Old Reports')).toBeVisible();
  expect(keyring(first.id)).toBe('Del-db-9');

  await cardAction(page, 'Old Reports', 'Delete…');
  await page.getByRole('dialog', { name: 'Delete Connection' }).getByRole('button', { name: 'Delete' }).click();
  await expect(card(page, 'Old Reports')).toHaveCount(0);
  expect(keyring(first.id)).toBeNull();
  expect(keyring(`ssh_password:${first.id}`)).toBeNull();

  // With "confirm before delete" off, the deletion runs at once.
  await ipc(korvanta, 'update_setting', { key: 'confirm_before_delete', value: 'false' });
  await page.reload();
  await cardAction(page, 'Scratch', 'Delete…');
  await expect(card(page, 'Scratch')).toHaveCount(0);
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(keyring(second.id)).toBeNull();
});

interface FolderRecord {
  id: string;
  name: string;
  parent_id: string | null;
}

test('folders are created, renamed, moved into and deleted with the confirmations asked for', async ({
  page,
  korvanta,
}) => {
  const conn = await seed(korvanta, 'Ledger');
  await page.reload();
  const folders = () => ipc<FolderRecord[]>(korvanta, 'get_folders', {});
  const crumbs = page.getByRole('navigation', { name: 'Breadcrumb' });

  await page.getByRole('button', { name: 'New Folder' }).click();
  let dialog = page.getByRole('dialog', { name: 'New Folder' });
  await dialog.getByPlaceholder('Folder name').fill('   ');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(toast(page, 'Name must not be empty')).toBeVisible();
  await dialog.getByPlaceholder('Folder name').fill('Team');
  await dialog.getByPlaceholder('Folder name').press('Enter');
  await expect(card(page, 'Team')).toBeVisible();

  await card(page, 'Team').click();
  await crumbs.getByRole('button', { name: 'Edit' }).click();
  dialog = page.getByRole('dialog', { name: 'Edit Folder' });
  await expect(dialog.getByPlaceholder('Folder name')).toHaveValue('Team');
  await dialog.getByPlaceholder('Folder name').fill('Team A');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(crumbs.getByRole('button', { name: 'Team A' })).toBeVisible();

  // A folder made inside the current one is its child.
  await page.getByRole('button', { name: 'New Folder' }).click();
  dialog = page.getByRole('dialog', { name: 'New Folder' });
  await expect(dialog).toContainText('Team A');
  await dialog.getByPlaceholder('Folder name').fill('Sub');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(card(page, 'Sub')).toBeVisible();
  const teamId = (await folders()).find((f) => f.name === 'Team A')!.id;
  expect((await folders()).find((f) => f.name === 'Sub')?.parent_id).toBe(teamId);

  // The connection moves into the folder; the folder cannot move into itself or below.
  await crumbs.getByRole('button', { name: 'All Connections' }).click();
  await card(page, 'Ledger').getByRole('checkbox', { name: 'Select Ledger' }).check();
  await page.getByRole('button', { name: 'Move to folder' }).click();
  dialog = page.getByRole('dialog', { name: 'Move 1 item to folder' });
  const move = dialog.getByRole('button', { name: 'Move' });
  await expect(move).toBeDisabled();
  await dialog.getByRole('button', { name: 'Team A' }).click();
  await move.click();
  await expect(dialog).toHaveCount(0);
  await expect.poll(async () => (await savedNamed(korvanta, 'Ledger')).folder_id).toBe(teamId);

  await card(page, 'Team A').getByRole('checkbox', { name: 'Select Team A' }).check();
  await page.getByRole('button', { name: 'Move to folder' }).click();
  dialog = page.getByRole('dialog', { name: 'Move 1 item to folder' });
  await expect(dialog.getByRole('list', { name: 'Folders' }).getByRole('button')).toHaveText(['Root (no folder)']);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('checkbox', { name: 'Select Team A' }).uncheck();

  // Deleting the folder asks first and hands its contents to the parent (the root).
  await card(page, 'Team A').click();
  await crumbs.getByRole('button', { name: 'Delete' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete Folder' });
  await expect(confirm).toContainText(
    'Are you sure you want to delete "Team A"? Any items inside this folder will be moved to the parent folder.',
  );
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(card(page, 'Ledger')).toBeVisible();
  await expect(card(page, 'Sub')).toBeVisible();
  // The cards were already shown inside the folder, so the store's answer is awaited, not assumed.
  await expect.poll(async () => (await folders()).map((f) => [f.name, f.parent_id])).toEqual([['Sub', null]]);
  await expect.poll(async () => (await savedNamed(korvanta, 'Ledger')).folder_id).toBeNull();
  expect(conn.id).toBe((await savedNamed(korvanta, 'Ledger')).id);

  // Without confirmation the current folder goes at once and the root becomes current.
  await ipc(korvanta, 'update_setting', { key: 'confirm_before_delete', value: 'false' });
  await page.reload();
  await card(page, 'Sub').click();
  await crumbs.getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(card(page, 'Sub')).toHaveCount(0);
  await expect(crumbs.getByRole('button', { name: 'Delete' })).toHaveCount(0);
  expect(await folders()).toEqual([]);
});
