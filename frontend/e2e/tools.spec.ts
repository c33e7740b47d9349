// The Tools view against the real backend: a SQLite backup of the demo database through the
// in-page path picker, followed to its end in the job display.
import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openConnection, saveServerConnection } from './connections';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';
import { showPanel } from './pending-changes';
import { mariadb, pgDump, pgSchema, psql } from './server-clients';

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

  // Another operation shows no outcome of this job: Restore has run nothing yet.
  await page.getByRole('combobox', { name: 'Operation' }).selectOption('Restore');
  await expect(page.getByRole('button', { name: 'Start Restore' })).toBeDisabled();
  await expect(page.getByTestId('backup-progress')).toHaveCount(0);
  await expect(page.getByText('Completed')).toHaveCount(0);
  await expect(page.getByTestId('restore-confirm-checkbox')).not.toBeChecked();
  await page.getByRole('combobox', { name: 'Operation' }).selectOption('DB Sync');
  await expect(page.getByTestId('backup-progress')).toHaveCount(0);
});

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

/** A command's answer: {"ok": value} or {"err": text}. */
async function call(korvanta: KorvantaServer, cmd: string, args: Record<string, unknown>) {
  const response = await fetch(`${korvanta.origin}/ipc`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${korvanta.token}`, 'Content-Type': 'application/json', Origin: korvanta.origin },
    body: JSON.stringify({ cmd, args }),
  });
  expect(response.ok).toBe(true);
  return (await response.json()) as { ok?: unknown; err?: string };
}

async function savedSqlite(korvanta: KorvantaServer, name: string, file: string): Promise<string> {
  const created = await ipc<{ id: string }>(korvanta, 'create_connection', {
    input: { name, db_type: 'sqlite', host: file, tag_ids: [] },
  });
  return created.id;
}

// Opens the viewer of the target and its Schema Diff once the viewer's session is open, as a user
// who waits for the connection would; the screen then compares against the viewer's schema.
async function openSchemaDiff(
  page: Page,
  korvanta: KorvantaServer,
  target: { name: string; id: string; schema: string },
): Promise<void> {
  await page.reload();
  await page.getByRole('list', { name: 'Saved connections' }).getByText(target.name, { exact: true }).click();
  await expect(page).toHaveTitle(target.name);
  await expect(async () => {
    expect((await call(korvanta, 'get_tables', { connectionId: target.id })).err).toBeUndefined();
  }).toPass();
  await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Tools' }).click();
  await page.getByRole('combobox', { name: 'Operation' }).selectOption('Schema Diff');
  await expect(page.getByRole('combobox', { name: 'Target schema' })).toHaveValue(target.schema);
}

test('a comparison opens a source that is not open, measures its long list and closes the source when left', async ({
  page,
  korvanta,
}) => {
  // The source: 201 tables the empty target lacks, each one "added" item; built through the backend.
  const sourceId = await savedSqlite(korvanta, 'Wide source', join(korvanta.home, 'wide.db'));
  await ipc(korvanta, 'db_connect', {
    connectionId: sourceId,
    config: { db_type: 'sqlite', host: join(korvanta.home, 'wide.db') },
  });
  for (let start = 0; start < 201; start += 50) {
    const statements = [];
    for (let i = start; i < Math.min(201, start + 50); i++)
      statements.push(`CREATE TABLE t${String(i).padStart(3, '0')} (id INTEGER PRIMARY KEY, v TEXT NOT NULL)`);
    await ipc(korvanta, 'execute_query_multi', { connectionId: sourceId, query: statements.join(';\n') });
  }
  await ipc(korvanta, 'db_disconnect', { connectionId: sourceId });
  const targetId = await savedSqlite(korvanta, 'Empty target', join(korvanta.home, 'empty.db'));

  await openSchemaDiff(page, korvanta, { name: 'Empty target', id: targetId, schema: 'main' });
  await page.getByRole('combobox', { name: 'Source connection' }).selectOption({ label: 'Wide source' });
  await expect(page.getByRole('combobox', { name: 'Source schema' })).toHaveValue('main');
  await page.getByRole('button', { name: 'Run diff' }).click();
  const cards = page.getByTestId('diff-item');
  await expect(cards.first()).toContainText('t000');
  await expect(page.getByRole('alert')).toHaveCount(0);

  // An opened SQL section pushes the next card down instead of running under it.
  const first = cards.filter({ hasText: 't000' });
  await first.getByText('SQL', { exact: true }).click();
  await expect(first.locator('pre')).toBeVisible();
  const second = cards.filter({ hasText: 't001' });
  await expect(async () => {
    const a = await first.boundingBox();
    const b = await second.boundingBox();
    expect(a && b && a.y + a.height <= b.y + 0.5).toBe(true);
  }).toPass();

  // Leaving the screen closes the source it opened; the viewer's own connection stays open.
  await page.getByRole('combobox', { name: 'Operation' }).selectOption('Backup');
  await expect(async () => {
    const answer = await call(korvanta, 'compare_schemas', {
      sourceConnectionId: sourceId,
      sourceSchema: 'main',
      targetConnectionId: targetId,
      targetSchema: 'main',
    });
    expect(answer.err).toBe('Source connection failed: not connected (open it in the DB viewer first)');
  }).toPass();
  await ipc(korvanta, 'get_tables', { connectionId: targetId });
});

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP, 'KV_SERVERS_UP is not set: the PostgreSQL and MariaDB servers are not running');

  test('a restore lands in the database the viewer shows, and the saved one is left alone', async ({
    page,
    korvanta,
  }) => {
    const stamp = `${Date.now()}_${Math.floor(Math.random() * 1000)}`;
    const source = `kv_restore_src_${stamp}`;
    const saved = `kv_restore_saved_${stamp}`;
    const shown = `kv_restore_shown_${stamp}`;
    for (const db of [source, saved, shown]) psql(env('KV_PG_DB'), `CREATE DATABASE ${db}`);
    try {
      psql(source, "CREATE TABLE album (id int PRIMARY KEY, title text); INSERT INTO album VALUES (1, 'a'), (2, 'b')");
      psql(saved, 'CREATE TABLE album (id int PRIMARY KEY, note text); INSERT INTO album VALUES (7, $$kept$$)');
      const archive = join(korvanta.home, 'album.dump');
      pgDump(source, ['-Fc', '-f', archive]);
      const savedBefore = pgSchema(saved);

      await saveServerConnection(korvanta, 'E2E Restore target', 'postgresql', 'KV_PG', saved, { keychain: true });
      await openConnection(page, 'E2E Restore target', 'album');
      await page.getByRole('combobox', { name: 'Select database' }).selectOption(shown);
      await expect(page.getByRole('list', { name: 'Tables' }).getByText('album', { exact: true })).toHaveCount(0);

      await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Tools' }).click();
      await page.getByRole('combobox', { name: 'Operation' }).selectOption('Restore');
      await expect(page.getByTestId('job-target')).toHaveText(`ConnectionE2E Restore targetDatabase${shown}`);
      await page.getByRole('textbox', { name: 'Backup File' }).fill(archive);
      await expect(page.getByRole('checkbox', { name: /Clean/ })).toBeChecked();
      await page.getByTestId('restore-confirm-checkbox').check();
      await page.getByRole('button', { name: 'Start Restore' }).click();
      await expect(page.getByText('Restore completed successfully')).toBeVisible();

      expect(psql(shown, 'SELECT id, title FROM album ORDER BY id')).toBe('1|a\n2|b');
      expect(pgSchema(saved)).toBe(savedBefore);
      expect(psql(saved, 'SELECT id, note FROM album')).toBe('7|kept');
    } finally {
      await page.goto('about:blank');
      for (const db of [source, saved, shown]) psql(env('KV_PG_DB'), `DROP DATABASE IF EXISTS ${db} WITH (FORCE)`);
    }
  });

  test('a PostgreSQL source kept out of the keychain is opened after the password prompt', async ({
    page,
    korvanta,
  }) => {
    const pg = (name: string, database: string, useKeychain: boolean) => ({
      input: {
        name,
        db_type: 'postgresql',
        host: env('KV_PG_HOST'),
        port: Number(env('KV_PG_PORT')),
        username: env('KV_PG_USER'),
        database,
        use_keychain: useKeychain,
        tag_ids: [],
      },
    });
    const target = await ipc<{ id: string }>(korvanta, 'create_connection', pg('Diff target', env('KV_PG_DB'), true));
    await ipc(korvanta, 'save_connection_password', { connectionId: target.id, password: env('KV_PG_PASSWORD') });
    await ipc(korvanta, 'create_connection', pg('Diff source', env('KV_PG_CHINOOK_DB'), false));

    await openSchemaDiff(page, korvanta, { name: 'Diff target', id: target.id, schema: 'public' });
    await page.getByRole('combobox', { name: 'Source connection' }).selectOption({ label: 'Diff source' });
    const prompt = page.getByRole('dialog', { name: 'Enter password' });
    await expect(prompt.getByText('“Diff source” has keychain disabled.', { exact: false })).toBeVisible();
    await prompt.getByRole('textbox', { name: 'Password' }).fill(env('KV_PG_PASSWORD'));
    await prompt.getByRole('button', { name: 'Connect' }).click();
    await expect(page.getByRole('combobox', { name: 'Source schema' })).toHaveValue('public');
    await page.getByRole('button', { name: 'Run diff' }).click();
    await expect(page.getByRole('button', { name: 'Copy all SQL' })).toBeVisible();
    await expect(page.getByRole('alert')).toHaveCount(0);
  });
  test('a PostgreSQL sync is staged, committed and leaves the target like the source by pg_dump', async ({
    page,
    korvanta,
  }) => {
    const source = `e2e_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
    const target = `e2e_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
    psql(env('KV_PG_DB'), `CREATE DATABASE ${source}`);
    psql(env('KV_PG_DB'), `CREATE DATABASE ${target}`);
    try {
      psql(
        source,
        "CREATE TYPE lvl AS ENUM ('a', 'b'); CREATE TABLE items (id serial PRIMARY KEY, l lvl DEFAULT 'a', " +
          'g int GENERATED ALWAYS AS (id * 2) STORED); CREATE INDEX items_l ON items (l) WHERE id > 0; ' +
          'CREATE VIEW item_ids AS SELECT id FROM items',
      );
      const sourceId = await saveServerConnection(korvanta, 'Sync source', 'postgresql', 'KV_PG', source, {
        keychain: true,
      });
      const targetId = await saveServerConnection(korvanta, 'Sync target', 'postgresql', 'KV_PG', target, {
        keychain: true,
      });
      // The screen opens the source when it is chosen; a run waits until it is open.
      const sourceOpened = () =>
        expect(async () => {
          const answer = await call(korvanta, 'compare_schemas', {
            sourceConnectionId: sourceId,
            sourceSchema: 'public',
            targetConnectionId: targetId,
            targetSchema: 'public',
          });
          expect(answer.err).toBeUndefined();
        }).toPass();
      await openSchemaDiff(page, korvanta, { name: 'Sync target', id: targetId, schema: 'public' });
      await page.getByRole('combobox', { name: 'Source connection' }).selectOption({ label: 'Sync source' });
      await expect(page.getByRole('combobox', { name: 'Source schema' })).toHaveValue('public');
      await sourceOpened();
      await page.getByRole('button', { name: 'Run diff' }).click();
      // The viewer's session has a path of its own, which the sync must leave as it is.
      const path = '"$user", public, kv_extra';
      await ipc(korvanta, 'execute_query', { connectionId: targetId, query: `SET search_path TO ${path}` });
      const stage = page.getByRole('button', { name: /^Stage \d+ safe items?$/ });
      const items = Number(/\d+/.exec((await stage.textContent()) ?? '')?.[0]);
      await stage.click();

      // The staged items wait in the viewer's pending changes, one entry each, committed from there.
      await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Queries' }).click();
      const changes = await showPanel(page);
      await changes.getByRole('button', { name: new RegExp(`^Commit All \\(${items}\\)`) }).click();
      await expect(page.getByText(/\d+ change\(s\) committed/).last()).toBeVisible();
      await expect(page.getByText(/Change failed/)).toHaveCount(0);

      expect(pgSchema(target)).toBe(pgSchema(source));
      // The committed statements left the session's search path as it was.
      expect(
        (
          await ipc<{ rows: unknown[][] }>(korvanta, 'execute_query', {
            connectionId: targetId,
            query: 'SHOW search_path',
          })
        ).rows,
      ).toEqual([[path]]);
      await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Tools' }).click();
      await page.getByRole('combobox', { name: 'Operation' }).selectOption('Schema Diff');
      await page.getByRole('combobox', { name: 'Source connection' }).selectOption({ label: 'Sync source' });
      await expect(page.getByRole('combobox', { name: 'Source schema' })).toHaveValue('public');
      await sourceOpened();
      await page.getByRole('button', { name: 'Run diff' }).click();
      await expect(page.getByText('Schemas are identical — no differences found.')).toBeVisible();
    } finally {
      psql(env('KV_PG_DB'), `DROP DATABASE IF EXISTS ${source} WITH (FORCE)`);
      psql(env('KV_PG_DB'), `DROP DATABASE IF EXISTS ${target} WITH (FORCE)`);
    }
  });

  test('a MariaDB target offers no Stage, says why and keeps Copy all SQL', async ({ page, korvanta }) => {
    const source = `e2e_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
    const target = `e2e_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
    mariadb(env('KV_MARIA_DB'), `CREATE DATABASE ${source}; CREATE DATABASE ${target}`);
    try {
      mariadb(source, 'CREATE TABLE items (id INT PRIMARY KEY, doc JSON)');
      await saveServerConnection(korvanta, 'Maria source', 'mariadb', 'KV_MARIA', source, { keychain: true });
      const targetId = await saveServerConnection(korvanta, 'Maria target', 'mariadb', 'KV_MARIA', target, {
        keychain: true,
      });
      await page.reload();
      await page.getByRole('list', { name: 'Saved connections' }).getByText('Maria target', { exact: true }).click();
      await expect(page).toHaveTitle('Maria target');
      await expect(async () => {
        expect((await call(korvanta, 'get_tables', { connectionId: targetId })).err).toBeUndefined();
      }).toPass();
      await page.getByRole('navigation', { name: 'Viewer' }).getByRole('button', { name: 'Tools' }).click();
      await page.getByRole('combobox', { name: 'Operation' }).selectOption('Schema Diff');
      await page.getByRole('combobox', { name: 'Source connection' }).selectOption({ label: 'Maria source' });
      await page.getByRole('combobox', { name: 'Source schema' }).selectOption(source);
      await page.getByRole('button', { name: 'Run diff' }).click();
      await expect(page.getByRole('button', { name: 'Copy all SQL' })).toBeVisible();
      await expect(page.getByTestId('diff-item').filter({ hasText: 'items' })).toHaveCount(1);
      await expect(page.getByRole('button', { name: /^Stage/ })).toHaveCount(0);
      await expect(page.getByText(/Staging is not offered on MySQL\/MariaDB/)).toBeVisible();
    } finally {
      mariadb(env('KV_MARIA_DB'), `DROP DATABASE IF EXISTS ${source}; DROP DATABASE IF EXISTS ${target}`);
    }
  });
});
