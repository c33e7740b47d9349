import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueryHistoryEntry } from '../../../ipc';
import { initialQueryLibraryState, useQueryLibraryStore } from '../../../stores/query-library-store';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { MENU_ENTRY_LIMIT, QueryHistoryMenu } from './QueryHistoryMenu';

const entry = (id: string, query_text: string, more: Partial<QueryHistoryEntry> = {}): QueryHistoryEntry => ({
  id,
  connection_id: 'c1',
  query_text,
  execution_time_ms: 12,
  row_count: 3,
  status: 'success',
  error_message: null,
  executed_at: '2026-01-02T03:04:05Z',
  favorite: false,
  ...more,
});

describe('QueryHistoryMenu', () => {
  let fake: FakeTransport;
  const restore = vi.fn();
  const run = vi.fn();
  const show = () =>
    render(<QueryHistoryMenu connectionId="c1" restoreQueryText={restore} runQueryFromHistory={run} />);
  const open = () => userEvent.click(screen.getByRole('button', { name: 'Query history' }));
  const list = () => screen.getByRole('dialog', { name: 'Query history list' });

  beforeEach(() => {
    useQueryLibraryStore.setState(initialQueryLibraryState);
    restore.mockReset();
    run.mockReset();
    fake = installFakeTransport({
      get_query_history: [entry('h1', 'SELECT 1'), entry('h2', 'SELECT broken', { status: 'error' })],
      set_history_favorite: null,
      clear_query_history: null,
    });
  });
  afterEach(() => resetTransport());

  it('loads a stale history when opened and shows each entry with its outcome', async () => {
    show();
    await open();
    expect(fake.callsOf('get_query_history').map((c) => c.args)).toEqual([
      { connectionId: 'c1', limit: 200, offset: 0 },
    ]);
    const items = await within(list()).findAllByRole('listitem');
    expect(items.map((i) => i.textContent)).toEqual(['SELECT 112ms 3 rows', 'SELECT brokenError']);
  });

  it('an up-to-date history opens without a request', async () => {
    useQueryLibraryStore.setState({ history: [entry('h1', 'SELECT 1')], historyStale: false });
    show();
    await open();
    expect(within(list()).getByText('SELECT 1')).toBeTruthy();
    expect(fake.callsOf('get_query_history')).toHaveLength(0);
  });

  it.each([
    ['Load query into editor', restore, run],
    ['Run query from history', run, restore],
  ])('%s hands the entry text on and closes the menu', async (action, called, other) => {
    useQueryLibraryStore.setState({ history: [entry('h1', 'SELECT 1')], historyStale: false });
    show();
    await open();
    await userEvent.click(within(list()).getByRole('button', { name: action }));
    expect(called).toHaveBeenCalledWith('SELECT 1');
    expect(other).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog', { name: 'Query history list' })).toBeNull();
  });

  it('Favorite marks the entry and tells the backend', async () => {
    useQueryLibraryStore.setState({ history: [entry('h1', 'SELECT 1')], historyStale: false });
    show();
    await open();
    await userEvent.click(within(list()).getByRole('button', { name: 'Favorite' }));
    expect(fake.callsOf('set_history_favorite').map((c) => c.args)).toEqual([{ id: 'h1', connectionId: 'c1' }]);
    expect(within(list()).getByRole('button', { name: 'Unfavorite' })).toBeTruthy();
  });

  it('Clear History empties the list through the backend', async () => {
    useQueryLibraryStore.setState({ history: [entry('h1', 'SELECT 1')], historyStale: false });
    show();
    await open();
    await userEvent.click(within(list()).getByRole('button', { name: /Clear History/ }));
    expect(fake.callsOf('clear_query_history').map((c) => c.args)).toEqual([{ connectionId: 'c1' }]);
    await open();
    expect(within(list()).getByText('No queries yet')).toBeTruthy();
  });

  it(`shows at most ${MENU_ENTRY_LIMIT} entries, and a failed load as its text`, async () => {
    const many = Array.from({ length: MENU_ENTRY_LIMIT + 5 }, (_, i) => entry(`h${i}`, `SELECT ${i}`));
    useQueryLibraryStore.setState({ history: many, historyStale: false });
    const { unmount } = show();
    await open();
    expect(within(list()).getAllByRole('listitem')).toHaveLength(MENU_ENTRY_LIMIT);
    unmount();

    useQueryLibraryStore.setState(initialQueryLibraryState);
    fake.answer({ get_query_history: rejectWith('no such table: query_history') });
    show();
    await open();
    expect(await within(list()).findByText('no such table: query_history')).toBeTruthy();
  });
});
