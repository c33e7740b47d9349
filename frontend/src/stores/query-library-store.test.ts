import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { QueryHistoryEntry } from '../ipc';
import { installFakeTransport, rejectWith, resetTransport } from '../test/ipc';
import { initialQueryLibraryState, useQueryLibraryStore } from './query-library-store';

const lib = () => useQueryLibraryStore.getState();
const entry = (id: string, favorite = false): QueryHistoryEntry => ({
  id,
  connection_id: 'c1',
  query_text: `SELECT ${id}`,
  execution_time_ms: 5,
  row_count: 1,
  status: 'success',
  error_message: null,
  executed_at: '2026-01-01T00:00:00Z',
  favorite,
});

beforeEach(() => useQueryLibraryStore.setState(initialQueryLibraryState));
afterEach(() => resetTransport());

describe('queryLibraryStore', () => {
  it('loads 200 entries of the connection, or of every connection for an empty id', async () => {
    const fake = installFakeTransport({ get_query_history: [entry('a')] });
    await lib().loadHistory('c1');
    await lib().loadHistory('');
    expect(fake.callsOf('get_query_history').map((c) => c.args)).toEqual([
      { connectionId: 'c1', limit: 200, offset: 0 },
      { connectionId: null, limit: 200, offset: 0 },
    ]);
    expect(lib()).toMatchObject({ historyStale: false, historyLoading: false, historyError: null });
  });

  it('a failed load keeps the list loaded before and shows the text', async () => {
    installFakeTransport({ get_query_history: [entry('a')] });
    await lib().loadHistory('c1');
    installFakeTransport({ get_query_history: rejectWith('store locked') });
    await lib().loadHistory('c1');
    expect(lib().history).toEqual([entry('a')]);
    expect(lib().historyError).toBe('store locked');
  });

  it('a refused favourite brings back the stored state', async () => {
    const fake = installFakeTransport({
      get_query_history: [entry('a')],
      set_history_favorite: rejectWith('History entry not found'),
    });
    await lib().loadHistory('c1');
    await lib().toggleFavorite('a', 'c1');
    expect(fake.callsOf('get_query_history')).toHaveLength(2);
    expect(lib().history?.[0]?.favorite).toBe(false);
  });

  it('saving reloads the saved list; deleting trims it without a reload', async () => {
    const saved = {
      id: 's1',
      connection_id: 'c1',
      name: 'n',
      query_text: 'SELECT 1',
      folder: '',
      created_at: '',
      updated_at: '',
    };
    const fake = installFakeTransport({ save_query: saved, get_saved_queries: [saved], delete_saved_query: null });
    await expect(lib().saveCurrentQuery('c1', 'n', 'SELECT 1', '')).resolves.toEqual(saved);
    expect(fake.callsOf('save_query')[0]?.args).toEqual({
      connectionId: 'c1',
      name: 'n',
      queryText: 'SELECT 1',
      folder: '',
    });
    expect(lib().savedQueries).toEqual([saved]);
    await lib().deleteSavedQuery('s1');
    expect(lib().savedQueries).toEqual([]);
    expect(fake.callsOf('get_saved_queries')).toHaveLength(1);
  });

  it('a refused save is passed on and reloads nothing', async () => {
    const fake = installFakeTransport({ save_query: rejectWith('Name too long'), get_saved_queries: [] });
    await expect(lib().saveCurrentQuery('c1', 'x', 'SELECT 1', '')).rejects.toBe('Name too long');
    expect(fake.callsOf('get_saved_queries')).toHaveLength(0);
  });
});
