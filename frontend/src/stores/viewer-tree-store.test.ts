import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeTransport, rejectWith, resetTransport } from '../test/ipc';
import { resetViewerStores } from '../test/viewer';
import { openingSchema } from './viewer-session-store';
import { pickDefaultSchema, useViewerTreeStore } from './viewer-tree-store';

const store = () => useViewerTreeStore.getState();

beforeEach(() => resetViewerStores());
afterEach(() => resetTransport());

describe('pickDefaultSchema', () => {
  const cases: { name: string; schemas: string[]; want: string | null }[] = [
    { name: 'empty list', schemas: [], want: null },
    { name: 'public wins over main', schemas: ['main', 'public'], want: 'public' },
    { name: 'main without public', schemas: ['temp', 'main'], want: 'main' },
    { name: 'otherwise the first, in server order', schemas: ['shop', 'analytics'], want: 'shop' },
  ];
  it.each(cases)('$name', ({ schemas, want }) => {
    expect(pickDefaultSchema(schemas)).toBe(want);
  });
});

describe('openingSchema', () => {
  it.each([
    { engine: 'mariadb', database: 'testdb', want: 'testdb' },
    { engine: 'mysql', database: 'testdb', want: 'testdb' },
    { engine: 'mariadb', database: null, want: 'Chinook' },
    { engine: 'mariadb', database: 'gone', want: 'Chinook' },
    { engine: 'postgresql', database: 'testdb', want: 'Chinook' },
  ])('$engine on $database', ({ engine, database, want }) => {
    expect(openingSchema(engine, ['Chinook', 'testdb'], database)).toBe(want);
  });
});

describe('refreshTree', () => {
  const tables = [{ name: 'users', schema: 'public', table_type: 'BASE TABLE' }];

  it('asks the three lists at once and sends no schema key when there is none', async () => {
    const fake = installFakeTransport({ get_databases: ['app'], get_schemas: ['public'], get_tables: tables });
    await store().refreshTree('c1');
    expect(fake.callsOf('get_tables')[0]?.args).toEqual({ connectionId: 'c1' });
    expect(store().tables).toEqual(tables);
    expect(store().databases).toEqual(['app']);
  });

  it('uses the schema argument, else the current schema', async () => {
    const fake = installFakeTransport({ get_databases: [], get_schemas: [], get_tables: [] });
    store().setCurrentSchema('sales');
    await store().refreshTree('c1');
    await store().refreshTree('c1', 'hr');
    expect(fake.callsOf('get_tables').map((c) => c.args.schema)).toEqual(['sales', 'hr']);
  });

  it('keeps every list as it was when one request fails, and never moves the selection', async () => {
    store().populate(['old'], ['public'], tables);
    store().setCurrentDatabase('old');
    store().setCurrentSchema('gone');
    installFakeTransport({ get_databases: ['new'], get_schemas: rejectWith('boom'), get_tables: [] });
    await expect(store().refreshTree('c1')).resolves.toBeUndefined();
    expect(store().databases).toEqual(['old']);
    expect(store().tables).toEqual(tables);
    expect(store().currentDatabase).toBe('old');
    expect(store().currentSchema).toBe('gone');
  });
});
