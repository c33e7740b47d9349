// The object forms on PostgreSQL with Pagila: each kind created, edited and dropped through its
// form tab, staged, committed from the Pending Changes panel and read back from pg_catalog with
// psql. A bad name builds nothing; a statement the server refuses fails its queue entry.
import { execFileSync } from 'node:child_process';
import { expect, ipc, test, type KorvantaServer, type Page } from './fixtures';

test.describe.configure({ timeout: 180_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

/** One value from Pagila, asked with the server's own client. */
function psql(sql: string): string {
  return execFileSync(
    'psql',
    [
      `host=${env('KV_PG_HOST')} port=${env('KV_PG_PORT')} user=${env('KV_PG_USER')} dbname=${env('KV_PG_PAGILA_DB')}`,
      '-X',
      '-A',
      '-t',
      '-c',
      sql,
    ],
    { env: { ...process.env, PGPASSWORD: env('KV_PG_PASSWORD') }, encoding: 'utf8' },
  ).trim();
}

/** A schema of the test's own, so that other tests' counts of Pagila's objects stay as they are. */
function ownSchema(prefix: string): string {
  const schema = `${prefix}_${process.pid}_${Date.now() % 100000}`;
  psql(`CREATE SCHEMA ${schema}`);
  return schema;
}

const dropSchema = (schema: string) => psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);

async function openPagila(page: Page, korvanta: KorvantaServer, schema: string): Promise<void> {
  await ipc(korvanta, 'create_connection', {
    input: {
      name: 'E2E Pagila',
      db_type: 'postgresql',
      host: env('KV_PG_HOST'),
      port: Number(env('KV_PG_PORT')),
      username: env('KV_PG_USER'),
      database: env('KV_PG_PAGILA_DB'),
      use_keychain: false,
      tag_ids: [],
    },
  });
  await page.reload();
  await page.getByRole('list', { name: 'Saved connections' }).getByText('E2E Pagila', { exact: true }).click();
  const prompt = page.getByRole('dialog', { name: 'Enter password' });
  await prompt.getByRole('textbox', { name: 'Password' }).fill(env('KV_PG_PASSWORD'));
  await prompt.getByRole('button', { name: 'Connect' }).click();
  await expect(page.getByRole('list', { name: 'Tables' }).getByText('actor', { exact: true })).toBeVisible();
  await page.getByRole('combobox', { name: 'Select schema' }).selectOption(schema);
}

const editor = (page: Page) => page.getByTestId('object-editor');
const field = (page: Page, label: string) => editor(page).getByRole('group', { name: label, exact: true });
const panel = (page: Page) => page.getByRole('region', { name: 'Pending Changes' });

async function showPanel(page: Page) {
  await expect(async () => {
    if (!(await panel(page).isVisible())) await page.getByRole('button', { name: 'Pending changes' }).click();
    await expect(panel(page)).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 15_000 });
  return panel(page);
}

/** The SQL view of the form tab: its read-only preview. */
async function previewText(page: Page): Promise<string> {
  await editor(page).getByRole('button', { name: 'SQL', exact: true }).click();
  const box = editor(page).getByTestId('sql-field');
  await expect(box).toBeVisible();
  await expect(box.locator('.view-lines')).not.toHaveText('');
  const text = await box.locator('.view-lines').innerText();
  await editor(page).getByRole('button', { name: 'Visual', exact: true }).click();
  return text.replace(/\u00a0/g, ' ');
}

/** Stages the form tab, which closes, and commits everything pending. */
async function stageAndCommit(page: Page, staged: number): Promise<void> {
  await expect(editor(page).getByRole('button', { name: 'Stage', exact: true })).toBeEnabled();
  await editor(page).getByRole('button', { name: 'Stage', exact: true }).click();
  await expect(editor(page)).toHaveCount(0);
  await commitAll(page, staged);
}

async function commitAll(page: Page, staged: number): Promise<void> {
  await (await showPanel(page)).getByRole('button', { name: `Commit All (${staged})` }).click();
  await expect(page.getByText(`${staged} change(s) committed`).last()).toBeVisible();
}

const objectsChooser = (page: Page) => page.getByRole('combobox', { name: 'Object type' });

async function objectsKind(page: Page, label: string): Promise<void> {
  await page.getByRole('button', { name: 'Objects', exact: true }).click();
  await objectsChooser(page).selectOption({ label });
}

async function rowMenu(page: Page, list: string, name: string, entry: string): Promise<void> {
  const row = page
    .getByRole('list', { name: list })
    .getByRole('listitem')
    .filter({ has: page.getByText(name, { exact: true }) })
    .first();
  await row.click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: entry, exact: true }).click();
}

/** "Drop…" from the row menu, through the dependencies dialog. */
async function dropFromMenu(page: Page, list: string, name: string, acknowledge = false): Promise<void> {
  await rowMenu(page, list, name, 'Drop…');
  const dialog = page.getByRole('dialog', { name: 'Dependencies' });
  if (acknowledge) await dialog.getByRole('checkbox', { name: 'I understand these will be dropped.' }).check();
  await dialog.getByRole('button', { name: 'Proceed' }).click();
  await expect(dialog).toHaveCount(0);
}

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP || env('KV_PG_PAGILA_DB') === '', 'the PostgreSQL server with Pagila is not running');

  test('sequence and enum: created, edited and dropped; a bad name builds nothing; a refusal fails its entry', async ({
    page,
    korvanta,
  }) => {
    const schema = ownSchema('kv_seq_enum');
    try {
      await sequenceAndEnum(page, korvanta, schema);
    } finally {
      dropSchema(schema);
    }
  });
});

async function sequenceAndEnum(page: Page, korvanta: KorvantaServer, schema: string): Promise<void> {
  const seq = 'counter';
  const en = 'mood';
  await openPagila(page, korvanta, schema);
  await objectsKind(page, 'Sequences');

  // Create from the header button.
  await page.getByRole('button', { name: 'Create sequence', exact: true }).click();
  await expect(editor(page).getByText('create sequence', { exact: true })).toBeVisible();
  await expect(field(page, 'Schema').getByRole('combobox')).toHaveValue(schema);
  // Without a name nothing is built and the field says why.
  await expect(field(page, 'Name').getByRole('alert')).toHaveText('Name must not be empty');
  await expect(editor(page).getByRole('button', { name: 'Stage', exact: true })).toBeDisabled();
  await field(page, 'Name').getByRole('textbox').fill('bad;name');
  await expect(field(page, 'Name').getByRole('alert')).toHaveText('Name contains forbidden character(s): ;');
  await expect(editor(page).getByRole('button', { name: 'Stage', exact: true })).toBeDisabled();
  await field(page, 'Name').getByRole('textbox').fill(seq);
  await field(page, 'Increment').getByRole('textbox').fill('5');
  await field(page, 'Start').getByRole('textbox').fill('10');
  await field(page, 'Cycle').getByRole('checkbox', { name: 'CYCLE' }).check();
  expect(await previewText(page)).toContain(`CREATE SEQUENCE "${schema}"."${seq}"`);
  await page.screenshot({ path: test.info().outputPath('sequence-create.png') });
  await stageAndCommit(page, 1);
  expect(
    psql(`SELECT seqincrement, seqstart, seqcycle FROM pg_sequence WHERE seqrelid = '${schema}.${seq}'::regclass`),
  ).toBe('5|10|t');

  // Edit: the form opens as an in-place ALTER holding the current values.
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await rowMenu(page, 'Sequences', seq, 'Edit…');
  await expect(editor(page).getByText('edit sequence', { exact: true })).toBeVisible();
  await expect(field(page, 'Operation').getByRole('combobox')).toHaveValue('alter');
  await expect(field(page, 'Increment').getByRole('textbox')).toHaveValue('5');
  await field(page, 'Increment').getByRole('textbox').fill('7');
  await stageAndCommit(page, 1);
  expect(psql(`SELECT seqincrement FROM pg_sequence WHERE seqrelid = '${schema}.${seq}'::regclass`)).toBe('7');

  // A change the server refuses fails its entry with the server's text.
  await rowMenu(page, 'Sequences', seq, 'Edit…');
  await field(page, 'Min value').getByRole('textbox').fill('100');
  await field(page, 'Max value').getByRole('textbox').fill('5');
  await editor(page).getByRole('button', { name: 'Stage', exact: true }).click();
  await (await showPanel(page)).getByRole('button', { name: 'Commit All (1)' }).click();
  const failed = panel(page)
    .getByRole('listitem', { name: `Edit ${seq}` })
    .last();
  await expect(failed).toHaveAttribute('data-status', 'failed');
  await expect(failed).toContainText(/MINVALUE \(100\) must be less than MAXVALUE \(5\)/);

  // Drop.
  await dropFromMenu(page, 'Sequences', seq);
  await commitAll(page, 1);
  expect(
    psql(`SELECT count(*) FROM pg_class WHERE relname = '${seq}' AND relnamespace = '${schema}'::regnamespace`),
  ).toBe('0');

  // Enum: create with two values from the header button.
  await objectsKind(page, 'Enums');
  await page.getByRole('button', { name: 'Create enum', exact: true }).click();
  await field(page, 'Name').getByRole('textbox').fill(en);
  await expect(field(page, 'Values').getByRole('alert')).toHaveText('Add at least one value');
  await field(page, 'Values').getByRole('button', { name: '+ Add value' }).click();
  await field(page, 'Values').getByRole('textbox', { name: 'Value 1' }).fill('happy');
  await field(page, 'Values').getByRole('button', { name: '+ Add value' }).click();
  await field(page, 'Values').getByRole('textbox', { name: 'Value 2' }).fill('sad');
  await stageAndCommit(page, 1);
  const labels = () =>
    psql(
      `SELECT string_agg(enumlabel, ',' ORDER BY enumsortorder) FROM pg_enum WHERE enumtypid = '${schema}.${en}'::regtype`,
    );
  expect(labels()).toBe('happy,sad');

  // Edit: opens with the labels; adding a value is done in place.
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await rowMenu(page, 'Enums', en, 'Edit…');
  await expect(field(page, 'Values').getByRole('textbox', { name: 'Value 2' })).toHaveValue('sad');
  await field(page, 'Operation').getByRole('combobox').selectOption({ label: 'Add value' });
  await field(page, 'New value').getByRole('textbox').fill('calm');
  await field(page, 'After').getByRole('textbox').fill('happy');
  expect(await previewText(page)).toContain(`ALTER TYPE "${schema}"."${en}" ADD VALUE 'calm' AFTER 'happy'`);
  await stageAndCommit(page, 1);
  expect(labels()).toBe('happy,calm,sad');

  // Changing the labels themselves cannot be done in place: drop and create, both previewed.
  await rowMenu(page, 'Enums', en, 'Edit…');
  await field(page, 'Values').getByRole('textbox', { name: 'Value 1' }).fill('glad');
  const twoStatements = await previewText(page);
  expect(twoStatements).toMatch(
    new RegExp(`DROP TYPE "${schema}"\\."${en}"\\s*;\\s*CREATE TYPE "${schema}"\\."${en}"`),
  );
  await editor(page).getByRole('button', { name: 'Stage', exact: true }).click();
  await showPanel(page);
  await expect(panel(page).getByRole('listitem', { name: `Edit ${en} (1/2)` })).toBeVisible();
  await expect(panel(page).getByRole('listitem', { name: `Edit ${en} (2/2)` })).toBeVisible();
  await commitAll(page, 2);
  expect(labels()).toBe('glad,calm,sad');

  // A column using the type is a dependent: the drop names it and, acknowledged, cascades.
  psql(`CREATE TABLE ${schema}.${en}_use (m ${schema}.${en})`);
  try {
    await page.getByRole('button', { name: 'Refresh', exact: true }).click();
    await rowMenu(page, 'Enums', en, 'Drop…');
    const dialog = page.getByRole('dialog', { name: 'Dependencies' });
    await expect(dialog.getByRole('button', { name: 'Proceed' })).toBeDisabled();
    await dialog.getByRole('checkbox', { name: 'I understand these will be dropped.' }).check();
    await dialog.getByRole('button', { name: 'Proceed' }).click();
    await showPanel(page);
    await expect(panel(page).getByRole('listitem', { name: `Drop type ${en}` })).toBeVisible();
    await commitAll(page, 1);
    expect(
      psql(`SELECT count(*) FROM pg_type WHERE typname = '${en}' AND typnamespace = '${schema}'::regnamespace`),
    ).toBe('0');
    expect(
      psql(
        `SELECT count(*) FROM pg_attribute WHERE attrelid = '${schema}.${en}_use'::regclass AND attnum > 0 AND NOT attisdropped`,
      ),
    ).toBe('0');
  } finally {
    psql(`DROP TABLE IF EXISTS ${schema}.${en}_use`);
  }
}
