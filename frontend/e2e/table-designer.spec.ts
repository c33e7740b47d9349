// The table designer against real databases: a table created with a foreign key, a column added,
// then moved to the first position (a rebuild), each staged and committed from the Pending
// Changes panel and read back with the engine's own client.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, ipc, test, type Page } from './fixtures';
import { openConnection, openSavedPg } from './connections';
import { tableMenu } from './explorer';
import { commitAll, showPanel } from './pending-changes';
import { pgSuperuser, psql as psqlOn } from './server-clients';

test.describe.configure({ timeout: 180_000 });

const SERVERS_UP = process.env.KV_SERVERS_UP === '1';
const env = (name: string): string => process.env[name] ?? '';

const sqlite = (file: string, sql: string) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', file], { input: sql, encoding: 'utf8' }).trim();
const psql = (sql: string) => psqlOn(env('KV_PG_DB'), sql);

const designer = (page: Page) => page.getByTestId('table-designer');
async function refreshTables(page: Page, table: string): Promise<void> {
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await expect(page.getByRole('list', { name: 'Tables' }).getByText(table, { exact: true })).toBeVisible();
}

async function editTable(page: Page, table: string): Promise<void> {
  await tableMenu(page, table, 'Edit Table…');
  await expect(designer(page)).toBeVisible();
}

async function addColumn(page: Page, position: number, name: string, type: string): Promise<void> {
  await designer(page).getByRole('button', { name: '+ Add column' }).click();
  await designer(page).getByLabel(`Column ${position} name`).fill(name);
  await designer(page).getByLabel(`Column ${position} type`).selectOption(type);
}

/** Moves the row at `from` (counted from 1) to the top with the handle's keyboard moves. */
async function moveToTop(page: Page, from: number): Promise<void> {
  const handle = designer(page)
    .getByRole('row', { name: `Column ${from}` })
    .getByRole('button', {
      name: 'Drag to reorder',
    });
  await handle.focus();
  for (let i = from; i > 1; i--) await page.keyboard.press('ArrowUp');
}

async function addForeignKey(page: Page, column: number, refTable: string, refColumn: string): Promise<void> {
  await designer(page)
    .getByRole('row', { name: `Column ${column}` })
    .getByRole('button', { name: 'Set foreign key' })
    .click();
  const fk = page.getByRole('dialog', { name: 'Foreign key' });
  await fk.getByLabel('Select a Table to reference to').selectOption(refTable);
  await fk.getByLabel('Referenced column 1').selectOption(refColumn);
  await fk.getByLabel('On delete').selectOption('CASCADE');
  await fk.getByRole('button', { name: 'Add FK' }).click();
  await expect(fk).toHaveCount(0);
}

async function stage(page: Page, label: string): Promise<void> {
  const button = designer(page).getByRole('button', { name: label, exact: true });
  await expect(button).toBeEnabled({ timeout: 15_000 });
  await button.click();
  await expect(designer(page)).toHaveCount(0);
}

test('SQLite: create with a foreign key, add a column, move it first; the rebuild keeps what hangs on the table', async ({
  page,
  korvanta,
}) => {
  const file = join(korvanta.home, 'designer.db');
  sqlite(file, "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO parent VALUES (1, 'p');");
  await ipc(korvanta, 'create_connection', { input: { name: 'Designer', db_type: 'sqlite', host: file, tag_ids: [] } });
  await openConnection(page, 'Designer', 'parent');

  await page.getByRole('button', { name: 'Create Table', exact: true }).click();
  await expect(designer(page)).toBeVisible();
  await expect(designer(page).getByRole('group', { name: 'Schema' })).toHaveCount(0);
  await designer(page).getByRole('textbox', { name: 'Name', exact: true }).fill('item');
  await addColumn(page, 1, 'id', 'integer');
  await designer(page).getByRole('row', { name: 'Column 1' }).getByRole('button', { name: 'Column settings' }).click();
  await designer(page).getByRole('menu').getByLabel('Auto-Increment').check();
  await addColumn(page, 2, 'parent_id', 'integer');
  await addColumn(page, 3, 'label', 'text');
  // A duplicate name shows at its field and stages nothing.
  await designer(page).getByLabel('Column 3 name').fill('parent_id');
  await expect(designer(page).getByText('Duplicate column name: parent_id')).toBeVisible();
  await expect(designer(page).getByRole('button', { name: 'Create Table', exact: true })).toBeDisabled();
  await designer(page).getByLabel('Column 3 name').fill('label');
  await addForeignKey(page, 2, 'parent', 'id');
  await expect(designer(page).getByText('Foreign key relation to:')).toBeVisible();
  await stage(page, 'Create Table');
  await commitAll(page, 1);

  sqlite(
    file,
    'CREATE INDEX item_label ON item (label); CREATE TABLE log (id INT);' +
      'CREATE TRIGGER item_log AFTER INSERT ON item BEGIN INSERT INTO log VALUES (NEW.id); END;' +
      "INSERT INTO item (parent_id, label) VALUES (1, 'a'), (1, 'b'), (1, 'c'); DELETE FROM item WHERE id = 3;",
  );
  const fks = sqlite(file, 'SELECT "table", "from", "to", on_delete FROM pragma_foreign_key_list(\'item\')');
  expect(fks).toBe('parent|parent_id|id|CASCADE');

  await refreshTables(page, 'item');
  await editTable(page, 'item');
  await addColumn(page, 4, 'note', 'text');
  await stage(page, 'Stage');
  await commitAll(page, 1);
  expect(sqlite(file, "SELECT group_concat(name) FROM pragma_table_info('item')")).toBe('id,parent_id,label,note');

  await editTable(page, 'item');
  await moveToTop(page, 4);
  await expect(designer(page).getByText('edit table (rebuild)')).toBeVisible();
  await stage(page, 'Stage');
  await expect((await showPanel(page)).getByText('Rebuild table main.item')).toBeVisible();
  await commitAll(page, 1);

  expect(sqlite(file, "SELECT group_concat(name) FROM pragma_table_info('item')")).toBe('note,id,parent_id,label');
  expect(sqlite(file, 'SELECT id, parent_id, label FROM item ORDER BY id')).toBe('1|1|a\n2|1|b');
  expect(sqlite(file, 'SELECT "table", "from", "to", on_delete FROM pragma_foreign_key_list(\'item\')')).toBe(fks);
  expect(sqlite(file, "SELECT type || ':' || name FROM sqlite_master WHERE tbl_name = 'item' ORDER BY 1")).toBe(
    'index:item_label\ntable:item\ntrigger:item_log',
  );
  expect(sqlite(file, "SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name = 'item'")).toBe('1');
  expect(sqlite(file, "SELECT seq FROM sqlite_sequence WHERE name = 'item'")).toBe('3');
});

test.describe('on the test servers', () => {
  test.skip(!SERVERS_UP, 'needs the test servers (KV_SERVERS_UP=1)');

  test('PostgreSQL: Edit Table starts from the table\'s tablespace and row-level security; "(default)" moves it back', async ({
    page,
    korvanta,
  }) => {
    // A tablespace needs a folder the server owns, which only root can hand over.
    test.skip(process.getuid?.() !== 0, 'needs root to prepare a tablespace folder');
    const tag = `${process.pid}_${Date.now() % 100000}`;
    const schema = `kv_designer_opt_${tag}`;
    const space = `kv_space_${tag}`;
    const folder = join('/tmp', space);
    execFileSync('mkdir', ['-p', folder]);
    execFileSync('chown', ['postgres', folder]);
    const superPsql = (sql: string) => psqlOn(env('KV_PG_DB'), sql, pgSuperuser());
    superPsql(`CREATE TABLESPACE ${space} OWNER ${env('KV_PG_USER')} LOCATION '${folder}'`);
    const state = () =>
      psql(
        `SELECT coalesce(t.spcname, '(default)') || '|' || c.relrowsecurity FROM pg_class c LEFT JOIN pg_tablespace t ` +
          `ON t.oid = c.reltablespace WHERE c.oid = '${schema}.stock'::regclass`,
      );
    try {
      psql(
        `CREATE SCHEMA ${schema}; CREATE TABLE ${schema}.stock (id int PRIMARY KEY, qty int) TABLESPACE ${space};` +
          `ALTER TABLE ${schema}.stock ENABLE ROW LEVEL SECURITY; INSERT INTO ${schema}.stock VALUES (1, 5), (2, 7);`,
      );
      expect(state()).toBe(`${space}|true`);
      await openSavedPg(page, korvanta, {
        name: 'Designer options PG',
        userVar: 'KV_PG_USER',
        passwordVar: 'KV_PG_PASSWORD',
        databaseVar: 'KV_PG_DB',
      });
      await page.getByRole('combobox', { name: 'Select schema' }).selectOption(schema);
      await expect(page.getByRole('list', { name: 'Tables' }).getByText('stock', { exact: true })).toBeVisible();

      await editTable(page, 'stock');
      await expect(designer(page).getByRole('combobox', { name: 'Tablespace' })).toHaveValue(space);
      await expect(designer(page).getByRole('radio', { name: 'Enabled' })).toBeChecked();
      await designer(page).getByRole('combobox', { name: 'Tablespace' }).selectOption('(default)');
      await designer(page).getByRole('radio', { name: 'Disabled' }).check();
      await stage(page, 'Stage');
      await commitAll(page, 2);
      expect(state()).toBe('(default)|false');
      expect(psql(`SELECT string_agg(id || ':' || qty, ',' ORDER BY id) FROM ${schema}.stock`)).toBe('1:5,2:7');

      // Opened again, the choices stand where the table now is, and staging nothing changes nothing.
      await editTable(page, 'stock');
      await expect(designer(page).getByRole('combobox', { name: 'Tablespace' })).toHaveValue('');
      await expect(designer(page).getByRole('radio', { name: 'Disabled' })).toBeChecked();
    } finally {
      psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);
      superPsql(`DROP TABLESPACE IF EXISTS ${space}`);
      execFileSync('rm', ['-rf', folder]);
    }
  });

  test('PostgreSQL: create with a foreign key, add a column, move it first; values, types and grants stay', async ({
    page,
    korvanta,
  }) => {
    const schema = `kv_designer_${process.pid}_${Date.now() % 100000}`;
    psql(
      `CREATE SCHEMA ${schema}; CREATE TABLE ${schema}.parent (id int PRIMARY KEY, name text);` +
        `INSERT INTO ${schema}.parent VALUES (1, 'p');`,
    );
    try {
      await openSavedPg(page, korvanta, {
        name: 'Designer PG',
        userVar: 'KV_PG_USER',
        passwordVar: 'KV_PG_PASSWORD',
        databaseVar: 'KV_PG_DB',
      });
      await page.getByRole('combobox', { name: 'Select schema' }).selectOption(schema);
      await expect(page.getByRole('list', { name: 'Tables' }).getByText('parent', { exact: true })).toBeVisible();

      await page.getByRole('button', { name: 'Create Table', exact: true }).click();
      await expect(designer(page).getByRole('combobox', { name: 'Schema', exact: true })).toHaveValue(schema);
      await designer(page).getByRole('textbox', { name: 'Name', exact: true }).fill('item');
      await addColumn(page, 1, 'id', 'int');
      await addColumn(page, 2, 'parent_id', 'int');
      await addColumn(page, 3, 'label', 'varchar');
      await designer(page).getByLabel('Column 3 parameters').fill('50');
      await addForeignKey(page, 2, 'parent', 'id');
      await stage(page, 'Create Table');
      await commitAll(page, 1);

      psql(
        `INSERT INTO ${schema}.item VALUES (1, 1, 'a'), (2, 1, 'b');` +
          `GRANT SELECT ON ${schema}.item TO PUBLIC; GRANT INSERT, UPDATE ON ${schema}.item TO ${env('KV_PG_USER')};`,
      );
      const fk = psql(
        `SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = '${schema}.item'::regclass AND contype = 'f'`,
      );
      expect(fk).toBe(`FOREIGN KEY (parent_id) REFERENCES ${schema}.parent(id) ON DELETE CASCADE`);

      await refreshTables(page, 'item');
      await editTable(page, 'item');
      await addColumn(page, 4, 'price', 'numeric');
      await designer(page).getByLabel('Column 4 parameters').fill('10,2');
      await stage(page, 'Stage');
      await commitAll(page, 1);
      psql(`UPDATE ${schema}.item SET price = id * 1.25`);

      const types = () =>
        psql(
          `SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY attname) FROM ` +
            `pg_attribute WHERE attrelid = '${schema}.item'::regclass AND attnum > 0 AND NOT attisdropped`,
        );
      const grants = () =>
        psql(
          `SELECT string_agg(grantor || '>' || grantee || ':' || privilege_type || ':' || is_grantable, ',' ORDER BY ` +
            `grantee, privilege_type) FROM information_schema.role_table_grants WHERE table_schema = '${schema}' AND ` +
            `table_name = 'item'`,
        );
      const typesBefore = types();
      const grantsBefore = grants();
      expect(typesBefore).toBe('id integer, label character varying(50), parent_id integer, price numeric(10,2)');

      await editTable(page, 'item');
      await moveToTop(page, 4);
      await expect(designer(page).getByText('edit table (rebuild)')).toBeVisible();
      await stage(page, 'Stage');
      await expect((await showPanel(page)).getByText(`Rebuild table ${schema}.item`)).toBeVisible();
      await commitAll(page, 1);

      expect(
        psql(
          `SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE attrelid = '${schema}.item'::regclass ` +
            'AND attnum > 0 AND NOT attisdropped',
        ),
      ).toBe('price,id,parent_id,label');
      expect(psql(`SELECT concat_ws('|', price, id, parent_id, label) FROM ${schema}.item ORDER BY id`)).toBe(
        '1.25|1|1|a\n2.50|2|1|b',
      );
      expect(types()).toBe(typesBefore);
      expect(grants()).toBe(grantsBefore);
      expect(
        psql(
          `SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = '${schema}.item'::regclass AND contype = 'f'`,
        ),
      ).toBe(fk);
    } finally {
      psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);
    }
  });
});
