// Saving a connection to the PostgreSQL test server and opening it through the password prompt.
import { ipc, type KorvantaServer, type Page } from './fixtures';

const env = (name: string): string => process.env[name] ?? '';

export interface SavedPg {
  name: string;
  /** Names of the environment variables holding the login, the password and the database. */
  userVar: string;
  passwordVar: string;
  databaseVar: string;
}

export async function openSavedPg(page: Page, korvanta: KorvantaServer, pg: SavedPg): Promise<void> {
  await ipc(korvanta, 'create_connection', {
    input: {
      name: pg.name,
      db_type: 'postgresql',
      host: env('KV_PG_HOST'),
      port: Number(env('KV_PG_PORT')),
      username: env(pg.userVar),
      database: env(pg.databaseVar),
      use_keychain: false,
      tag_ids: [],
    },
  });
  await page.reload();
  await page.getByRole('list', { name: 'Saved connections' }).getByText(pg.name, { exact: true }).click();
  const prompt = page.getByRole('dialog', { name: 'Enter password' });
  await prompt.getByRole('textbox', { name: 'Password' }).fill(env(pg.passwordVar));
  await prompt.getByRole('button', { name: 'Connect' }).click();
}
