import { afterEach, beforeEach, expect, it } from 'vitest';
import { createFakeTransport, type FakeTransport } from '../../test/fake-transport';
import { setTransport } from '../../ipc/transport';
import { useUiStore } from '../../stores/ui-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';
import { resetCompletionCache, sqlCompletionSource } from './sql-completion-source';

let fake: FakeTransport;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const graphs: Record<string, Record<string, { tables: { name: string; columns: { name: string }[] }[] }>> = {
  c1: {
    public: { tables: [{ name: 'users', columns: [{ name: 'id' }, { name: 'email' }] }] },
    sales: { tables: [{ name: 'orders', columns: [{ name: 'total' }] }] },
  },
  c2: { public: { tables: [{ name: 'users', columns: [{ name: 'handle' }] }] } },
};

beforeEach(() => {
  resetCompletionCache();
  useViewerTreeStore.getState().reset();
  useUiStore.setState({ activeConnectionId: 'c1' });
  fake = createFakeTransport({
    get_schema_graph: ({ connectionId, schema }: { connectionId: string; schema: string }) => {
      const graph = graphs[connectionId]?.[schema];
      if (!graph) throw 'Connection not found';
      return graph;
    },
  });
  setTransport(fake);
});
afterEach(() => {
  setTransport(undefined);
  useUiStore.setState({ activeConnectionId: null });
});

const labels = (text: string) => sqlCompletionSource(text).suggestions.map((s) => s.label);

it('offers nothing at first, then the columns once the schema graph answered', async () => {
  const first = sqlCompletionSource('SELECT sales.orders.');
  expect(first).toEqual({ suggestions: [], incomplete: true });
  expect(fake.callsOf('get_schema_graph')[0]?.args).toEqual({ connectionId: 'c1', schema: 'sales' });
  await flush();
  expect(sqlCompletionSource('SELECT sales.orders.')).toEqual({
    suggestions: [{ label: 'total', kind: 'column' }],
    incomplete: false,
  });
});

it('takes the viewer schema, else public, for a bare table', async () => {
  sqlCompletionSource('SELECT users.');
  expect(fake.callsOf('get_schema_graph')[0]?.args.schema).toBe('public');
  await flush();
  expect(labels('SELECT users.')).toEqual(['id', 'email']);
  useViewerTreeStore.getState().setCurrentSchema('sales');
  expect(sqlCompletionSource('x orders. ').incomplete).toBe(true);
  await flush();
  expect(labels('x orders. ')).toEqual(['total']);
});

it('never offers one connection the columns of another', async () => {
  sqlCompletionSource('users.');
  await flush();
  useUiStore.setState({ activeConnectionId: 'c2' });
  expect(sqlCompletionSource('users.').suggestions).toEqual([]);
  await flush();
  expect(labels('users.')).toEqual(['handle']);
});

it('loads nothing without an active connection and keeps the cache on failure', async () => {
  useUiStore.setState({ activeConnectionId: null });
  expect(sqlCompletionSource('users.').incomplete).toBe(true);
  expect(fake.callsOf('get_schema_graph')).toHaveLength(0);
  useUiStore.setState({ activeConnectionId: 'c1' });
  sqlCompletionSource('nowhere.t.');
  await flush();
  expect(sqlCompletionSource('nowhere.t.').incomplete).toBe(true);
  // A failed load is tried again on the next request.
  expect(fake.callsOf('get_schema_graph')).toHaveLength(2);
});

it('otherwise offers keywords, then the current schema tables', () => {
  useViewerTreeStore.getState().setTables([
    { name: 'users', schema: 'public' },
    { name: 'orders', schema: 'sales' },
  ]);
  const answer = sqlCompletionSource('SELECT * FROM ');
  expect(answer.incomplete).toBe(false);
  expect(answer.suggestions).toHaveLength(65);
  expect(answer.suggestions[0]).toEqual({ label: 'SELECT', kind: 'keyword' });
  expect(answer.suggestions.slice(63)).toEqual([
    { label: 'users', kind: 'table' },
    { label: 'orders', kind: 'table' },
  ]);
  useViewerTreeStore.getState().setCurrentSchema('sales');
  expect(labels('').slice(63)).toEqual(['orders']);
});
