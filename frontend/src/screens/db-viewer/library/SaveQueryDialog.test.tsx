import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialQueryLibraryState, useQueryLibraryStore } from '../../../stores/query-library-store';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { SaveQueryDialog } from './SaveQueryDialog';

describe('SaveQueryDialog', () => {
  let fake: FakeTransport;
  const onClose = vi.fn();
  const show = () =>
    render(<SaveQueryDialog open onClose={onClose} connectionId="c1" queryText="SELECT * FROM orders" />);

  beforeEach(() => {
    useQueryLibraryStore.setState(initialQueryLibraryState);
    onClose.mockReset();
    fake = installFakeTransport({ save_query: { id: 'q1' }, get_saved_queries: [] });
  });
  afterEach(() => resetTransport());

  it('saves the trimmed name and folder with the query text, reloads the list and closes', async () => {
    show();
    await userEvent.type(screen.getByLabelText('Query name'), '  Top orders ');
    await userEvent.type(screen.getByLabelText('Folder'), ' reports ');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(fake.callsOf('save_query').map((c) => c.args)).toEqual([
      { connectionId: 'c1', name: 'Top orders', queryText: 'SELECT * FROM orders', folder: 'reports' },
    ]);
    expect(fake.callsOf('get_saved_queries')).toHaveLength(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no name', '', 'Name is required', 0],
    ['a blank name', '   ', 'Name is required', 0],
  ])('refuses %s without a request', async (_what, typed, message, calls) => {
    show();
    if (typed) await userEvent.type(screen.getByLabelText('Query name'), typed);
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByText(message)).toBeTruthy();
    expect(fake.callsOf('save_query')).toHaveLength(calls);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("shows the backend's refusal as it came and stays open", async () => {
    fake.answer({ save_query: rejectWith('name must be 200 chars or fewer') });
    show();
    await userEvent.type(screen.getByLabelText('Query name'), 'x');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('name must be 200 chars or fewer')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('Cancel closes without saving and forgets what was typed', async () => {
    const { rerender } = show();
    await userEvent.type(screen.getByLabelText('Query name'), 'draft');
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('save_query')).toHaveLength(0);
    rerender(<SaveQueryDialog open onClose={onClose} connectionId="c1" queryText="SELECT 1" />);
    expect(screen.getByLabelText<HTMLInputElement>('Query name').value).toBe('');
  });
});
