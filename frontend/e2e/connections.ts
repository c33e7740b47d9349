// Saved connections to the test servers, and opening one from the home screen.
import { expect, ipc, type KorvantaServer, type Page } from './fixtures';

const env = (name: string): string => process.env[name] ?? '';

/**
 * Saves a connection to one of the test servers (`prefix` "KV_PG" or "KV_MARIA") and answers its id.
 * Its password is asked on open, unless `keychain` stores it in the credential store.
 */
export async function saveServerConnection(
  korvanta: KorvantaServer,
  name: string,
  dbType: string,
  prefix: string,
  database: string,
  { username = env(`${prefix}_USER`), keychain = false }: { username?: string; keychain?: boolean } = {},
): Promise<string> {
  const created = await ipc<{ id: string }>(korvanta, 'create_connection', {
    input: {
      name,
      db_type: dbType,
      host: env(`${prefix}_HOST`),
      port: Number(env(`${prefix}_PORT`)),
      username,
      database,
      use_keychain: keychain,
      tag_ids: [],
    },
  });
  if (keychain)
    await ipc(korvanta, 'save_connection_password', { connectionId: created.id, password: env(`${prefix}_PASSWORD`) });
  return created.id;
}

/** Opens a saved connection from a freshly loaded home screen, through the password prompt when given one. */
export async function openSaved(page: Page, name: string, password?: string): Promise<void> {
  await page.reload();
  await page.getByRole('list', { name: 'Saved connections' }).getByText(name, { exact: true }).click();
  if (password !== undefined) {
    const prompt = page.getByRole('dialog', { name: 'Enter password' });
    await prompt.getByRole('textbox', { name: 'Password' }).fill(password);
    await prompt.getByRole('button', { name: 'Connect' }).click();
  }
}

/** Opens a saved connection and waits for `firstTable` in the explorer. */
export async function openConnection(page: Page, name: string, firstTable: string, password?: string): Promise<void> {
  await openSaved(page, name, password);
  await expect(page.getByRole('list', { name: 'Tables' }).getByText(firstTable, { exact: true })).toBeVisible();
}

/**
 * Saves a connection to one of the test servers (`prefix` "KV_PG" or "KV_MARIA") and opens it through
 * the password prompt, once the explorer lists `firstTable`.
 */
export async function openServerConnection(
  page: Page,
  korvanta: KorvantaServer,
  name: string,
  dbType: string,
  prefix: string,
  database: string,
  firstTable: string,
): Promise<void> {
  await saveServerConnection(korvanta, name, dbType, prefix, database);
  await openConnection(page, name, firstTable, env(`${prefix}_PASSWORD`));
}

export interface SavedPg {
  name: string;
  /** Names of the environment variables holding the login, the password and the database. */
  userVar: string;
  passwordVar: string;
  databaseVar: string;
}

/** The login a Pagila test opens the database with, unless it names another. */
const PAGILA_LOGIN = { name: 'E2E Pagila', userVar: 'KV_PG_USER', passwordVar: 'KV_PG_PASSWORD' };

/** Pagila through the password prompt, once the explorer lists its first table. */
export async function openPagila(
  page: Page,
  korvanta: KorvantaServer,
  login: Omit<SavedPg, 'databaseVar'> = PAGILA_LOGIN,
): Promise<void> {
  await openSavedPg(page, korvanta, { ...login, databaseVar: 'KV_PG_PAGILA_DB' });
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('actor', { exact: true })).toBeVisible();
}

/** Saves a connection to the PostgreSQL test server and opens it through the password prompt. */
export async function openSavedPg(page: Page, korvanta: KorvantaServer, pg: SavedPg): Promise<void> {
  await saveServerConnection(korvanta, pg.name, 'postgresql', 'KV_PG', env(pg.databaseVar), {
    username: env(pg.userVar),
  });
  await openSaved(page, pg.name, env(pg.passwordVar));
}
