// The object forms on PostgreSQL with Pagila: each kind created, edited and dropped through its
// form tab, staged, committed from the Pending Changes panel and read back from pg_catalog with
// psql. A bad name builds nothing; a statement the server refuses fails its queue entry.
import { expect, test, type KorvantaServer, type Page } from './fixtures';
import { openPagila as openPagilaDb } from './connections';
import { tableMenu, tableRow } from './explorer';
import { commitAll, panel, showPanel } from './pending-changes';
import { psql as psqlOn } from './server-clients';

test.describe.configure({ timeout: 180_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

/** One value from Pagila, asked with the server's own client. */
const psql = (sql: string): string => psqlOn(env('KV_PG_PAGILA_DB'), sql);

/** A schema of the test's own, so that other tests' counts of Pagila's objects stay as they are. */
function ownSchema(prefix: string): string {
  const schema = `${prefix}_${process.pid}_${Date.now() % 100000}`;
  psql(`CREATE SCHEMA ${schema}`);
  return schema;
}

const dropSchema = (schema: string) => psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);

async function openPagila(page: Page, korvanta: KorvantaServer, schema: string): Promise<void> {
  await openPagilaDb(page, korvanta);
  await page.getByRole('combobox', { name: 'Select schema' }).selectOption(schema);
}

const editor = (page: Page) => page.getByTestId('object-editor');
const field = (page: Page, label: string) => editor(page).getByRole('group', { name: label, exact: true });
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

/** The table menu of the explorer, which may be behind the Objects view. */
async function tableMenuOf(page: Page, table: string, entry: string): Promise<void> {
  await page.getByRole('button', { name: 'Explorer', exact: true }).click();
  await tableMenu(page, table, entry);
}

/** Replaces the text of a form's SQL field (the Monaco editor once it has loaded). */
async function fillSql(page: Page, label: string, text: string): Promise<void> {
  const box = field(page, label).getByTestId('sql-field');
  await expect(box).toBeVisible();
  await box.locator('.view-lines').click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  if (text !== '') await page.keyboard.insertText(text);
}

test.describe('on the test servers, a table of our own', () => {
  test.skip(!SERVERS_UP || env('KV_PG_PAGILA_DB') === '', 'the PostgreSQL server with Pagila is not running');

  test('index, CHECK constraint, view, function and trigger: created, edited and dropped', async ({
    page,
    korvanta,
  }) => {
    const schema = ownSchema('kv_forms');
    try {
      psql(`CREATE TABLE ${schema}.notes (id integer PRIMARY KEY, title text NOT NULL, rate numeric)`);
      await openPagila(page, korvanta, schema);
      await tableTour(page, schema);
    } finally {
      dropSchema(schema);
    }
  });
});

async function tableTour(page: Page, schema: string): Promise<void> {
  const q = (sql: string) => psql(sql.replaceAll('S.', `${schema}.`).replaceAll("'S'", `'${schema}'`));
  await expect(tableRow(page, 'notes')).toBeVisible();

  // Index: from the table menu, on that table.
  await tableMenuOf(page, 'notes', 'Create Index…');
  await expect(editor(page).getByText('create index', { exact: true })).toBeVisible();
  await expect(field(page, 'Table').getByRole('textbox')).toHaveValue('notes');
  await expect(field(page, 'Columns').getByRole('alert')).toHaveText('Choose at least one column');
  await field(page, 'Name').getByRole('textbox').fill('notes_title_idx');
  await field(page, 'Columns').getByRole('button', { name: 'title', exact: true }).click();
  await page.screenshot({ path: test.info().outputPath('index-create.png') });
  await stageAndCommit(page, 1);
  expect(q(`SELECT indisunique FROM pg_index WHERE indexrelid = 'S.notes_title_idx'::regclass`)).toBe('f');

  // Edit: an index cannot be changed in place; the preview drops it and creates it anew.
  await objectsKind(page, 'Indexes');
  await rowMenu(page, 'Indexes', 'notes_title_idx', 'Edit…');
  await expect(field(page, 'Columns').getByRole('button', { name: 'title', exact: true })).toHaveAttribute(
    'aria-pressed',
    'true',
  );
  await field(page, 'Unique').getByRole('checkbox', { name: 'Unique' }).check();
  expect(await previewText(page)).toMatch(/DROP INDEX .*notes_title_idx"\s*;\s*CREATE UNIQUE INDEX "notes_title_idx"/s);
  await stageAndCommit(page, 2);
  expect(q(`SELECT indisunique FROM pg_index WHERE indexrelid = 'S.notes_title_idx'::regclass`)).toBe('t');
  await dropFromMenu(page, 'Indexes', 'notes_title_idx');
  await commitAll(page, 1);
  expect(q(`SELECT count(*) FROM pg_class WHERE relname = 'notes_title_idx'`)).toBe('0');

  // CHECK constraint: from the table menu; edited, it shows its expression without "CHECK (…)".
  await tableMenuOf(page, 'notes', 'Create Constraint…');
  await field(page, 'Name').getByRole('textbox').fill('notes_rate_check');
  await expect(field(page, 'Expression').getByRole('alert')).toHaveText('Expression must not be empty');
  await field(page, 'Expression').getByRole('textbox').fill('rate >= 0');
  await stageAndCommit(page, 1);
  const constraintDef = () =>
    q(
      `SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'notes_rate_check' AND conrelid = 'S.notes'::regclass`,
    );
  expect(constraintDef()).toBe('CHECK ((rate >= (0)::numeric))');
  await objectsKind(page, 'Constraints');
  await rowMenu(page, 'Constraints', 'notes_rate_check', 'Edit…');
  await expect(field(page, 'Expression').getByRole('textbox')).toHaveValue('(rate >= (0)::numeric)');
  await field(page, 'Expression').getByRole('textbox').fill('rate >= 1');
  expect(await previewText(page)).toMatch(
    /DROP CONSTRAINT "notes_rate_check"\s*;\s*ALTER TABLE .* ADD CONSTRAINT "notes_rate_check" CHECK \(rate >= 1\)/s,
  );
  await stageAndCommit(page, 2);
  expect(constraintDef()).toBe('CHECK ((rate >= (1)::numeric))');
  await dropFromMenu(page, 'Constraints', 'notes_rate_check');
  await commitAll(page, 1);
  expect(constraintDef()).toBe('');

  // View: from the table menu, its query starting as the whole table.
  await tableMenuOf(page, 'notes', 'Create View…');
  await field(page, 'Name').getByRole('textbox').fill('notes_v');
  expect((await previewText(page)).replace(/\s+/g, ' ')).toContain(
    `VIEW "${schema}"."notes_v" AS SELECT * FROM "${schema}"."notes"`,
  );
  await stageAndCommit(page, 1);
  expect(q(`SELECT count(*) FROM pg_views WHERE schemaname = 'S' AND viewname = 'notes_v'`)).toBe('1');
  await page.getByRole('button', { name: 'Explorer', exact: true }).click();
  await expect(tableRow(page, 'notes_v')).toBeVisible();
  await tableMenuOf(page, 'notes_v', 'Edit View…');
  await expect(editor(page).getByText('edit view', { exact: true })).toBeVisible();
  await expect(field(page, 'Definition')).toContainText('FROM');
  await fillSql(page, 'Definition', `SELECT id, title, rate, rate * 2 AS doubled FROM ${schema}.notes`);
  expect((await previewText(page)).replace(/\s+/g, ' ')).toContain(
    `CREATE OR REPLACE VIEW "${schema}"."notes_v" AS SELECT id, title, rate, rate * 2 AS doubled`,
  );
  await stageAndCommit(page, 1);
  expect(q(`SELECT definition LIKE '%doubled%' FROM pg_views WHERE schemaname = 'S' AND viewname = 'notes_v'`)).toBe(
    't',
  );
  await tableMenuOf(page, 'notes_v', 'Drop View…');
  await page.getByRole('dialog', { name: 'Dependencies' }).getByRole('button', { name: 'Proceed' }).click();
  await commitAll(page, 1);
  expect(q(`SELECT count(*) FROM pg_views WHERE schemaname = 'S' AND viewname = 'notes_v'`)).toBe('0');

  // Function: a trigger function; an empty body builds nothing.
  await objectsKind(page, 'Functions');
  await page.getByRole('button', { name: 'Create function', exact: true }).click();
  await field(page, 'Name').getByRole('textbox').fill('notes_touch');
  await field(page, 'Return type').getByRole('textbox').fill('trigger');
  await expect(field(page, 'Body').getByRole('alert')).toHaveText('Body must not be empty');
  await expect(editor(page).getByRole('button', { name: 'Stage', exact: true })).toBeDisabled();
  await fillSql(page, 'Body', 'BEGIN NEW.title := upper(NEW.title); RETURN NEW; END;');
  await field(page, 'Volatility').getByRole('combobox').selectOption('VOLATILE');
  await page.screenshot({ path: test.info().outputPath('function-create.png') });
  await stageAndCommit(page, 1);
  const source = () =>
    q(`SELECT prosrc FROM pg_proc WHERE proname = 'notes_touch' AND pronamespace = 'S'::regnamespace`);
  expect(source()).toContain('upper(NEW.title)');

  // Edited in place: the body shown is the routine's own, without its CREATE line.
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await rowMenu(page, 'Functions', 'notes_touch', 'Edit…');
  await expect(field(page, 'Body')).toContainText('upper(NEW.title)');
  await expect(field(page, 'Body')).not.toContainText('CREATE OR REPLACE');
  await fillSql(page, 'Body', 'BEGIN NEW.title := lower(NEW.title); RETURN NEW; END;');
  const replaced = await previewText(page);
  expect(replaced).toContain(`CREATE OR REPLACE FUNCTION "${schema}"."notes_touch"() RETURNS trigger`);
  expect(replaced).not.toContain('DROP FUNCTION');
  await stageAndCommit(page, 1);
  expect(source()).toContain('lower(NEW.title)');

  // Trigger: created on the table with the function just made.
  await objectsKind(page, 'Triggers');
  await page.getByRole('button', { name: 'Create trigger', exact: true }).click();
  await field(page, 'Name').getByRole('textbox').fill('notes_touch_trg');
  await field(page, 'Table').getByRole('textbox').fill('notes');
  await expect(field(page, 'Events').getByRole('button', { name: 'INSERT' })).toHaveAttribute('aria-pressed', 'true');
  await field(page, 'Function').getByRole('combobox').selectOption('notes_touch');
  await stageAndCommit(page, 1);
  q(`INSERT INTO S.notes VALUES (1, 'Hello', 3)`);
  expect(q(`SELECT title FROM S.notes WHERE id = 1`)).toBe('hello');

  // Edited: UPDATE added; the trigger is dropped and created anew.
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await rowMenu(page, 'Triggers', 'notes_touch_trg', 'Edit…');
  await expect(field(page, 'Function').getByRole('combobox')).toHaveValue('notes_touch');
  await field(page, 'Events').getByRole('button', { name: 'UPDATE' }).click();
  expect(await previewText(page)).toMatch(
    /DROP TRIGGER "notes_touch_trg" ON .*\s*;\s*CREATE TRIGGER "notes_touch_trg" BEFORE INSERT OR UPDATE/s,
  );
  await stageAndCommit(page, 2);
  q(`UPDATE S.notes SET title = 'AGAIN' WHERE id = 1`);
  expect(q(`SELECT title FROM S.notes WHERE id = 1`)).toBe('again');

  // Dropping the function names the trigger that depends on it; acknowledged, both go (CASCADE).
  await objectsKind(page, 'Functions');
  await rowMenu(page, 'Functions', 'notes_touch', 'Drop…');
  const dialog = page.getByRole('dialog', { name: 'Dependencies' });
  await expect(dialog).toContainText('notes_touch_trg');
  await dialog.getByRole('checkbox', { name: 'I understand these will be dropped.' }).check();
  await dialog.getByRole('button', { name: 'Proceed' }).click();
  await showPanel(page);
  await expect(panel(page).getByRole('listitem', { name: 'Drop function notes_touch' })).toBeVisible();
  await panel(page).getByRole('button', { name: 'SQL', exact: true }).click();
  await expect(panel(page).getByText(`DROP FUNCTION "${schema}"."notes_touch"() CASCADE`)).toBeVisible();
  await panel(page).getByRole('button', { name: 'Visual', exact: true }).click();
  await commitAll(page, 1);
  expect(q(`SELECT count(*) FROM pg_proc WHERE proname = 'notes_touch'`)).toBe('0');
  expect(q(`SELECT count(*) FROM pg_trigger WHERE tgname = 'notes_touch_trg'`)).toBe('0');
}

test('SQLite: the table menu offers no object forms', async ({ page }) => {
  await page
    .getByRole('list', { name: 'Saved connections' })
    .getByText('Korvanta Demo (SQLite)', { exact: true })
    .click();
  const row = tableRow(page, 'users');
  await row.hover();
  await row.getByRole('button', { name: 'Table options', exact: true }).click();
  const menu = page.getByRole('menu');
  await expect(menu.getByRole('menuitem', { name: 'Import data (CSV/JSON)' })).toBeVisible();
  for (const entry of ['Create Index…', 'Create Constraint…', 'Create View…'])
    await expect(menu.getByRole('menuitem', { name: entry })).toHaveCount(0);
});

test.describe('on the test servers, an extension', () => {
  test.skip(!SERVERS_UP || env('KV_PG_PAGILA_DB') === '', 'the PostgreSQL server with Pagila is not running');

  test('installed from the offered list; a move the server refuses fails its entry; dropped', async ({
    page,
    korvanta,
  }) => {
    const schema = ownSchema('kv_ext');
    const other = ownSchema('kv_ext_to');
    try {
      await openPagila(page, korvanta, schema);
      await objectsKind(page, 'Extensions');
      await page.getByRole('button', { name: 'Create extension', exact: true }).click();
      await expect(field(page, 'Schema').getByRole('combobox')).toHaveValue(schema);
      await editor(page)
        .getByRole('group', { name: 'Available' })
        .getByRole('button', { name: /^citext/ })
        .click();
      await expect(field(page, 'Extension').getByRole('textbox')).toHaveValue('citext');
      await expect(field(page, 'Version').getByRole('textbox')).not.toHaveValue('');
      await stageAndCommit(page, 1);
      const home = () => psql(`SELECT extnamespace::regnamespace FROM pg_extension WHERE extname = 'citext'`);
      expect(home()).toBe(schema);

      await page.getByRole('button', { name: 'Refresh', exact: true }).click();
      await rowMenu(page, 'Extensions', 'citext', 'Edit…');
      await field(page, 'Operation').getByRole('combobox').selectOption({ label: 'Set schema' });
      await field(page, 'New schema').getByRole('textbox').fill(other);
      expect(await previewText(page)).toBe(`ALTER EXTENSION "citext" SET SCHEMA "${other}"`);
      // A trusted extension's objects belong to the superuser: the server refuses the move, and the
      // queue entry carries its text.
      await editor(page).getByRole('button', { name: 'Stage', exact: true }).click();
      await (await showPanel(page)).getByRole('button', { name: 'Commit All (1)' }).click();
      const refused = panel(page).getByRole('listitem', { name: 'Edit citext' });
      await expect(refused).toHaveAttribute('data-status', 'failed');
      await expect(refused).toContainText('must be owner of type');
      expect(home()).toBe(schema);

      await dropFromMenu(page, 'Extensions', 'citext');
      await commitAll(page, 1);
      expect(home()).toBe('');
    } finally {
      psql('DROP EXTENSION IF EXISTS citext');
      dropSchema(schema);
      dropSchema(other);
    }
  });
});
