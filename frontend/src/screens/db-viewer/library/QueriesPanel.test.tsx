import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueryHistoryEntry, SavedQuery } from '../../../ipc';
import { initialQueryLibraryState, useQueryLibraryStore } from '../../../stores/query-library-store';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { QueriesPanel } from './QueriesPanel';

const entry = (id: string, query_text: string, favorite = false): QueryHistoryEntry => ({
  id,
  connection_id: 'c1',
  query_text,
  execution_time_ms: 5,
  row_count: 1,
  status: 'success',
  error_message: null,
  executed_at: '2026-01-02T03:04:05Z',
  favorite,
});
const saved = (id: string, name: string, folder: string, query_text: string): SavedQuery => ({
  id,
  connection_id: 'c1',
  name,
  folder,
  query_text,
  created_at: '2026-01-02T03:04:05Z',
  updated_at: '2026-01-02T03:04:05Z',
});

describe('QueriesPanel', () => {
  let fake: FakeTransport;
  const restore = vi.fn();
  const panel = () => screen.getByTestId('queries-panel');
  const rows = () =>
    within(panel())
      .queryAllByRole('button')
      .filter((b) => b.classList.contains('kv-queries__row'));

  beforeEach(() => {
    useQueryLibraryStore.setState(initialQueryLibraryState);
    restore.mockReset();
    fake = installFakeTransport({
      get_query_history: [entry('h1', 'SELECT * FROM orders', true), entry('h2', 'SELECT 2')],
      get_saved_queries: [
        saved('s1', 'Top orders', 'reports', 'SELECT * FROM top'),
        saved('s2', 'Plain', '', 'SELECT 3'),
      ],
      delete_saved_query: null,
      clear_query_history: null,
      set_history_favorite: null,
    });
  });
  afterEach(() => resetTransport());

  it('loads both lists for its connection; a click on a row puts its text in the editor', async () => {
    render(<QueriesPanel connectionId="c1" restoreQueryText={restore} width={300} />);
    expect(await within(panel()).findByText('SELECT * FROM orders')).toBeTruthy();
    expect(fake.callsOf('get_query_history').map((c) => c.args)).toEqual([
      { connectionId: 'c1', limit: 200, offset: 0 },
    ]);
    expect(fake.callsOf('get_saved_queries').map((c) => c.args)).toEqual([{ connectionId: 'c1' }]);
    await userEvent.click(within(panel()).getByText('SELECT 2'));
    expect(restore).toHaveBeenCalledWith('SELECT 2');
  });

  it.each([
    [
      'the favorites filter',
      async () => userEvent.click(screen.getByRole('button', { name: 'Show favorites only' })),
      ['SELECT * FROM orders'],
    ],
    [
      'the text filter',
      async () => {
        await userEvent.click(screen.getByRole('button', { name: 'Search queries' }));
        await userEvent.type(screen.getByPlaceholderText('Filter queries…'), 'select 2');
      },
      ['SELECT 2'],
    ],
    [
      'both, matching nothing',
      async () => {
        await userEvent.click(screen.getByRole('button', { name: 'Show favorites only' }));
        await userEvent.click(screen.getByRole('button', { name: 'Search queries' }));
        await userEvent.type(screen.getByPlaceholderText('Filter queries…'), 'select 2');
      },
      [],
    ],
  ])('history through %s', async (_what, act, want) => {
    render(<QueriesPanel connectionId="c1" restoreQueryText={restore} width={300} />);
    await within(panel()).findByText('SELECT 2');
    await act();
    expect(rows().map((r) => within(r).getByText(/SELECT/).textContent)).toEqual(want);
    if (want.length === 0) expect(within(panel()).getByText('No matching queries')).toBeTruthy();
  });

  it('saved queries show name and folder, open into the editor and can be deleted', async () => {
    render(<QueriesPanel connectionId="c1" restoreQueryText={restore} width={300} />);
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'History/Saved' }), 'saved');
    expect(await within(panel()).findByText('Top orders')).toBeTruthy();
    expect(within(panel()).getByText('reports')).toBeTruthy();
    await userEvent.click(within(panel()).getByText('Top orders'));
    expect(restore).toHaveBeenCalledWith('SELECT * FROM top');
    const plain = rows().find((r) => within(r).queryByText('Plain'));
    await userEvent.click(within(plain!).getByRole('button', { name: 'Delete saved query' }));
    expect(fake.callsOf('delete_saved_query').map((c) => c.args)).toEqual([{ id: 's2' }]);
    expect(within(panel()).queryByText('Plain')).toBeNull();
    expect(restore).toHaveBeenCalledTimes(1);
  });

  it('a failed history load shows its text, and Retry asks again', async () => {
    fake.answer({ get_query_history: rejectWith('database is locked') });
    render(<QueriesPanel connectionId="c1" restoreQueryText={restore} width={300} />);
    expect(await within(panel()).findByText(/database is locked/)).toBeTruthy();
    fake.answer({ get_query_history: [entry('h3', 'SELECT 9')] });
    await userEvent.click(within(panel()).getByRole('button', { name: /Retry/ }));
    expect(await within(panel()).findByText('SELECT 9')).toBeTruthy();
    expect(fake.callsOf('get_query_history')).toHaveLength(2);
  });
});
