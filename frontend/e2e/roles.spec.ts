// Roles on PostgreSQL with Pagila, as a superuser would manage them: a role whose name needs quoting
// is created with a password and a membership, granted SELECT on a table and edited to switch LOGIN
// off, each staged, committed and read back with psql. The password never shows in the preview or
// the queue, never reaches the server's statement log, and is in none of korvanta's files.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type KorvantaServer, type Page } from './fixtures';
import { openPagila } from './connections';
import { commitAll, showPanel } from './pending-changes';
import { pgSuperuser, psql as psqlOn } from './server-clients';

test.describe.configure({ timeout: 180_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

const ROLE = 'Report Reader';
const GROUP = 'kv_e2e_report_readers';
// Non-ASCII on purpose: such a password is normalised before it becomes a verifier.
const PASSWORD = 'Tr0ub4dor ünï &3';

/** One value from Pagila, asked as the superuser with the server's own client. */
const psql = (sql: string): string => psqlOn(env('KV_PG_PAGILA_DB'), sql, pgSuperuser());

function cleanUp(): void {
  // Its grants on Pagila go first, or the role cannot be dropped.
  psql(
    `DO $$ BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = '${ROLE}') THEN DROP OWNED BY "${ROLE}"; END IF; END $$`,
  );
  psql(`DROP ROLE IF EXISTS "${ROLE}"`);
  psql(`DROP ROLE IF EXISTS ${GROUP}`);
}

/** Every file under `dir` that holds `needle`. */
function filesHolding(dir: string, needle: string): string[] {
  const found: string[] = [];
  const bytes = Buffer.from(needle, 'utf8');
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const info = statSync(path);
    if (info.isDirectory()) found.push(...filesHolding(path, needle));
    else if (info.isFile() && readFileSync(path).includes(bytes)) found.push(path);
  }
  return found;
}

const serverLog = () => readFileSync(join(env('KV_SERVERS_DIR'), 'pg', 'server.log'), 'utf8');

async function openPagilaAsSuperuser(page: Page, korvanta: KorvantaServer): Promise<void> {
  await openPagila(page, korvanta, {
    name: 'E2E Roles',
    userVar: 'KV_PG_SUPERUSER',
    passwordVar: 'KV_PG_SUPERPASSWORD',
  });
  await page.getByRole('button', { name: 'Objects', exact: true }).click();
  await page.getByRole('combobox', { name: 'Object type' }).selectOption({ label: 'Roles' });
}

const roleForm = (page: Page) => page.getByTestId('role-form');
const editor = (page: Page) => page.getByTestId('object-editor');
const details = (page: Page) => page.getByTestId('object-details');
const roles = (page: Page) => page.getByRole('list', { name: 'Roles' });

/** The role form's own SQL view. */
async function formSql(page: Page): Promise<string> {
  await roleForm(page).getByRole('button', { name: 'SQL', exact: true }).click();
  const text = await roleForm(page).getByLabel('Role statements').innerText();
  await roleForm(page).getByRole('button', { name: 'Visual', exact: true }).click();
  return text;
}

/** Both views of the queue, which must never show the password. */
async function queueText(page: Page): Promise<string> {
  const queue = await showPanel(page);
  const visual = await queue.innerText();
  await queue.getByRole('button', { name: 'SQL', exact: true }).click();
  const sql = await queue.innerText();
  await queue.getByRole('button', { name: 'Visual', exact: true }).click();
  return `${visual}\n${sql}`;
}

async function rowMenu(page: Page, name: string, entry: string): Promise<void> {
  const row = roles(page)
    .getByRole('listitem')
    .filter({ has: page.getByText(name, { exact: true }) })
    .first();
  await row.click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: entry, exact: true }).click();
}

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP || env('KV_PG_PAGILA_DB') === '', 'the PostgreSQL server with Pagila is not running');

  test('a role created, granted and edited; its password shown nowhere', async ({ page, korvanta }) => {
    cleanUp();
    psql(`CREATE ROLE ${GROUP}`);
    psql(`ALTER SYSTEM SET log_statement = 'all'`);
    psql('SELECT pg_reload_conf()');
    try {
      await roleRoad(page, korvanta);
    } finally {
      psql('ALTER SYSTEM RESET log_statement');
      psql('SELECT pg_reload_conf()');
      cleanUp();
    }
  });
});

async function roleRoad(page: Page, korvanta: KorvantaServer): Promise<void> {
  await openPagilaAsSuperuser(page, korvanta);
  const seen: string[] = [];

  // Create: LOGIN, a password and one membership, staged from the form's own bar.
  await page.getByRole('button', { name: 'Create role' }).click();
  await expect(roleForm(page).getByText('CREATE ROLE', { exact: true })).toBeVisible();
  await roleForm(page).getByRole('textbox', { name: 'Name' }).fill(ROLE);
  await roleForm(page).getByRole('checkbox', { name: 'LOGIN', exact: true }).check();
  await roleForm(page).getByPlaceholder('Password').fill(PASSWORD);
  await roleForm(page).getByRole('checkbox', { name: GROUP, exact: true }).check();
  await expect(roleForm(page).getByRole('heading', { name: /Member of/ })).toContainText('1');
  await expect.poll(() => formSql(page)).toContain(`GRANT "${GROUP}" TO "${ROLE}"`);
  const created = await formSql(page);
  expect(created).toContain(`CREATE ROLE "${ROLE}" LOGIN INHERIT CONNECTION LIMIT -1 PASSWORD '********'`);
  seen.push(created);
  // The form's bar is the tab's only one: one title and one Stage.
  await expect(editor(page).getByRole('button', { name: 'Stage', exact: true })).toHaveCount(1);
  await expect(editor(page).getByText('CREATE ROLE', { exact: true })).toHaveCount(1);
  await roleForm(page).getByRole('button', { name: 'Stage', exact: true }).click();
  await expect((await showPanel(page)).getByRole('button', { name: 'Commit All (2)' })).toBeEnabled();
  // The form stays open after its own Stage; this tab is done.
  await expect(roleForm(page)).toBeVisible();
  seen.push(await queueText(page));
  await page.getByRole('tab', { selected: true }).getByRole('button', { name: /Close/ }).click();
  await commitAll(page, 2);
  expect(psql(`SELECT rolcanlogin FROM pg_roles WHERE rolname = '${ROLE}'`)).toBe('t');
  expect(psql(`SELECT left(rolpassword, 14) FROM pg_authid WHERE rolname = '${ROLE}'`)).toBe('SCRAM-SHA-256$');
  expect(
    psql(
      `SELECT g.rolname FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON m.oid = a.member WHERE m.rolname = '${ROLE}'`,
    ),
  ).toBe(GROUP);

  // The details show the membership of a name that needs quoting; grant SELECT on a Pagila table.
  await roles(page).getByText(ROLE, { exact: true }).click();
  await expect(details(page).getByRole('heading', { name: /Member of/ })).toContainText('1');
  await expect(details(page).getByText(`of ${GROUP}`)).toBeVisible();
  await expect(details(page).getByText('No privileges found for this role.')).toBeVisible();
  await details(page).getByPlaceholder('Schema').fill('public');
  await details(page).getByPlaceholder('Object name').fill('actor');
  await details(page).getByRole('checkbox', { name: 'SELECT', exact: true }).check();
  await details(page).getByRole('button', { name: 'Grant', exact: true }).click();
  await expect((await showPanel(page)).getByText(`GRANT SELECT on table public.actor to ${ROLE}`)).toBeVisible();
  await commitAll(page, 1);
  expect(psql(`SELECT has_table_privilege('${ROLE}', 'public.actor', 'SELECT')`)).toBe('t');
  expect(psql(`SELECT has_table_privilege('${ROLE}', 'public.actor', 'DELETE')`)).toBe('f');

  // Edit: LOGIN off writes that alone; the membership stays as it was.
  await rowMenu(page, ROLE, 'Edit…');
  await expect(roleForm(page).getByText('EDIT ROLE', { exact: true })).toBeVisible();
  await expect(roleForm(page).getByRole('checkbox', { name: GROUP, exact: true })).toBeChecked();
  await expect(roleForm(page).getByPlaceholder('leave blank to keep current password')).toHaveValue('');
  await roleForm(page).getByRole('checkbox', { name: 'LOGIN', exact: true }).uncheck();
  await expect.poll(() => formSql(page)).toBe(`ALTER ROLE "${ROLE}" NOLOGIN`);
  await roleForm(page).getByRole('button', { name: 'Stage', exact: true }).click();
  seen.push(await queueText(page));
  await page.getByRole('tab', { selected: true }).getByRole('button', { name: /Close/ }).click();
  await commitAll(page, 1);
  expect(psql(`SELECT rolcanlogin FROM pg_roles WHERE rolname = '${ROLE}'`)).toBe('f');
  expect(
    psql(`SELECT count(*) FROM pg_auth_members a JOIN pg_roles m ON m.oid = a.member WHERE m.rolname = '${ROLE}'`),
  ).toBe('1');

  // Nowhere: not in what the screens showed, not in the statement log (which did log the
  // statement), not in korvanta's files.
  for (const text of seen) {
    expect(text).not.toContain(PASSWORD);
    expect(text).not.toContain('SCRAM-SHA-256$');
  }
  const log = serverLog();
  expect(log).toContain(`CREATE ROLE "${ROLE}" LOGIN INHERIT CONNECTION LIMIT -1 PASSWORD 'SCRAM-SHA-256$4096:`);
  expect(log).not.toContain(PASSWORD);
  expect(filesHolding(korvanta.home, PASSWORD)).toEqual([]);
}
