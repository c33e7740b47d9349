import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useConnectionsStore } from '../../../stores/connections-store';
import { useNotificationStore } from '../../../stores/notification-store';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useUiStore } from '../../../stores/ui-store';
import { connection } from '../../../test/fixtures';
import { installFakeTransport, resetTransport } from '../../../test/ipc';
import { changes, resetViewerStores, tabs, tree } from '../../../test/viewer';
import { PendingChangesPanel } from './PendingChangesPanel';

const messages = () => useNotificationStore.getState().notifications.map((n) => [n.type, n.message]);
const entries = () => screen.getAllByRole('listitem');
const statuses = () => changes().changesQueue.map((c) => c.status);
const commitButton = () => screen.getByRole('button', { name: /^Commit All/ });

function stageThree() {
  changes().addChange({ type: 'insert', schema: 'public', table: 'a', newData: { id: 1 } });
  changes().addChange({ type: 'insert', schema: 'public', table: 'a', newData: { id: 1 } });
  changes().addChange({ type: 'delete', schema: 'public', table: 'a', primaryKey: { id: 7 } });
}

/** execute_change answers in the order the test settles them. */
function heldAnswers() {
  const waiting: { resolve: () => void; reject: (text: string) => void }[] = [];
  const answer = () =>
    new Promise<null>((resolve, reject) => waiting.push({ resolve: () => resolve(null), reject: (t) => reject(t) }));
  return { waiting, answer };
}

beforeEach(() => {
  resetViewerStores();
  useNotificationStore.setState({ notifications: [] });
  useConnectionsStore.setState({ connections: [connection('c1', 'Shop'), connection('c2', 'Billing')] });
  useUiStore.setState({ activeConnectionId: 'c1', activeView: 'db-viewer' });
  changes().setStagingTarget('c1', 'shop');
  tree().setConnectionId('c1');
});
afterEach(() => {
  resetTransport();
  vi.useRealTimers();
});

describe('the commit run', () => {
  it('stops at the first failure: earlier committed, later still pending, then the count', async () => {
    const onCommitted = vi.fn();
    const fake = installFakeTransport({
      execute_change: (args: { change: { id: string } }) => {
        if (args.change.id === 'ch-2') throw 'duplicate key value violates unique constraint "a_pkey"';
        return null;
      },
      get_databases: [],
      get_schemas: [],
      get_tables: [],
    });
    stageThree();
    render(<PendingChangesPanel onCommitted={onCommitted} />);
    expect(commitButton().textContent).toContain('Commit All (3)');
    fireEvent.click(commitButton());
    await waitFor(() => expect(statuses()).toEqual(['committed', 'failed', 'pending']));
    expect(fake.callsOf('execute_change').map((c) => c.args)).toEqual([
      { connectionId: 'c1', change: { id: 'ch-1', type: 'insert', schema: 'public', table: 'a', data: '{"id":1}' } },
      { connectionId: 'c1', change: { id: 'ch-2', type: 'insert', schema: 'public', table: 'a', data: '{"id":1}' } },
    ]);
    expect(messages()).toEqual([
      ['error', 'Change failed: duplicate key value violates unique constraint "a_pkey"'],
      ['success', '1 change(s) committed'],
    ]);
    expect(onCommitted).toHaveBeenCalledOnce();
    // No schema change: the catalogue is not asked again.
    expect(fake.callsOf('get_tables')).toHaveLength(0);
    const [first, second, third] = entries();
    expect(within(first!).getByRole('img', { name: 'Committed' })).toBeTruthy();
    expect(within(second!).getByRole('img', { name: 'Failed' })).toBeTruthy();
    expect(within(third!).getByRole('button', { name: 'Revert change' })).toBeTruthy();
    expect(commitButton().textContent).toContain('Commit All (1)');
  });

  it('shows the answers of a long run in batches: the queue is replaced a few times, not once per entry', async () => {
    installFakeTransport({ execute_change: null });
    // The clock stands still: every answer comes within one progress step.
    vi.useFakeTimers({ toFake: ['Date'] });
    for (let i = 0; i < 200; i++) changes().addChange({ type: 'empty_table', schema: 'public', table: `t${i}` });
    let replaced = 0;
    const stop = usePendingChangesStore.subscribe((s, before) => {
      if (s.changesQueue !== before.changesQueue) replaced += 1;
    });
    render(<PendingChangesPanel onCommitted={() => {}} />);
    fireEvent.click(commitButton());
    await waitFor(() => expect(statuses().every((s) => s === 'committed')).toBe(true));
    stop();
    expect(replaced).toBeLessThan(4);
    expect(messages()).toEqual([['success', '200 change(s) committed']]);
  });

  it('commits only the entries of the open connection and database', async () => {
    const fake = installFakeTransport({ execute_change: null });
    changes().addChange({ type: 'empty_table', schema: 'public', table: 'here' });
    changes().setStagingTarget('c2', 'billing');
    changes().addChange({ type: 'empty_table', schema: 'public', table: 'there' });
    changes().setStagingTarget('c1', 'other_db');
    changes().addChange({ type: 'empty_table', schema: 'public', table: 'other_db' });
    changes().setStagingTarget('c1', 'shop');
    render(<PendingChangesPanel onCommitted={() => {}} />);
    expect(commitButton().textContent).toContain('Commit All (1)');
    expect(screen.getByText('Staged on Billing · billing; commits there')).toBeTruthy();
    expect(screen.getByText('Staged on Shop · other_db; commits there')).toBeTruthy();
    fireEvent.click(commitButton());
    await waitFor(() => expect(statuses()).toEqual(['committed', 'pending', 'pending']));
    expect(fake.callsOf('execute_change').map((c) => c.args.change)).toEqual([
      { id: 'ch-1', type: 'empty_table', schema: 'public', table: 'here' },
    ]);
  });

  it('says "No active connection" and sends nothing without one', async () => {
    const fake = installFakeTransport({ execute_change: null });
    stageThree();
    useUiStore.setState({ activeConnectionId: null });
    render(<PendingChangesPanel onCommitted={() => {}} />);
    fireEvent.click(commitButton());
    await waitFor(() => expect(messages()).toEqual([['error', 'No active connection']]));
    expect(fake.callsOf('execute_change')).toHaveLength(0);
    expect(statuses()).toEqual(['pending', 'pending', 'pending']);
  });

  it('runs one at a time: the entry on its way shows "sending", the button waits, Ctrl+S adds no run', async () => {
    const held = heldAnswers();
    const fake = installFakeTransport({ execute_change: held.answer });
    stageThree();
    render(<PendingChangesPanel onCommitted={() => {}} />);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(() => expect(held.waiting).toHaveLength(1));
    expect(entries()[0]!.getAttribute('data-status')).toBe('sending');
    expect(screen.getByText('sending')).toBeTruthy();
    expect((commitButton() as HTMLButtonElement).disabled).toBe(true);
    // A second press, a revert of a taken entry and a cell edit of it change nothing in flight.
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    fireEvent.click(commitButton());
    changes().removeChange('ch-3');
    expect(changes().changesQueue).toHaveLength(3);
    expect(fake.callsOf('execute_change')).toHaveLength(1);
    await act(async () => {
      held.waiting[0]!.resolve();
      await Promise.resolve();
    });
    await waitFor(() => expect(held.waiting).toHaveLength(2));
    await act(async () => {
      held.waiting[1]!.resolve();
      await Promise.resolve();
    });
    await waitFor(() => expect(held.waiting).toHaveLength(3));
    await act(async () => {
      held.waiting[2]!.resolve();
      await Promise.resolve();
    });
    await waitFor(() => expect(statuses()).toEqual(['committed', 'committed', 'committed']));
    expect(fake.callsOf('execute_change').map((c) => (c.args.change as { id: string }).id)).toEqual([
      'ch-1',
      'ch-2',
      'ch-3',
    ]);
    expect(messages()).toEqual([['success', '3 change(s) committed']]);
    expect((commitButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it('a cell edit made while its entry is on its way becomes an entry of its own', async () => {
    const held = heldAnswers();
    installFakeTransport({ execute_change: held.answer });
    const edit = (value: string) =>
      changes().stageCellEdit({
        schema: 'public',
        table: 'a',
        primaryKey: { id: 1 },
        oldData: { n: 'old' },
        newData: { n: value },
      });
    edit('first');
    render(<PendingChangesPanel onCommitted={() => {}} />);
    fireEvent.click(commitButton());
    await waitFor(() => expect(held.waiting).toHaveLength(1));
    edit('second');
    await act(async () => {
      held.waiting[0]!.resolve();
      await Promise.resolve();
    });
    await waitFor(() => expect(statuses()).toEqual(['committed', 'pending']));
    expect(changes().changesQueue[1]!.newData).toEqual({ n: 'second' });
  });

  it('closes the dropped table tabs and reloads the catalogue after a drop or a schema change, not after GRANT', async () => {
    const fake = installFakeTransport({
      execute_change: null,
      get_databases: ['shop'],
      get_schemas: ['public'],
      get_tables: [{ name: 'b', schema: 'public', table_type: 'BASE TABLE' }],
    });
    tabs().openTab('public', 'a');
    tabs().openTab('public', 'a', true);
    tabs().openTab('public', 'b');
    changes().addChange({ type: 'ddl', sql: 'GRANT SELECT ON a TO r' });
    render(<PendingChangesPanel onCommitted={() => {}} />);
    fireEvent.click(commitButton());
    await waitFor(() => expect(statuses()).toEqual(['committed']));
    expect(fake.callsOf('get_tables')).toHaveLength(0);

    act(() =>
      changes().addChange({ type: 'drop_table', schema: 'public', table: 'a', description: 'Drop Table: public.a' }),
    );
    fireEvent.click(commitButton());
    await waitFor(() => expect(fake.callsOf('get_tables')).toHaveLength(1));
    expect(tabs().tabs.map((t) => t.table)).toEqual(['b']);
    expect(tree().tables.map((t) => t.name)).toEqual(['b']);

    act(() => changes().addChange({ type: 'ddl', sql: '-- new\nCREATE TABLE c (id int)' }));
    fireEvent.click(commitButton());
    await waitFor(() => expect(fake.callsOf('get_tables')).toHaveLength(2));
  });

  it('commits the staged items of a schema comparison like any other entry', async () => {
    const fake = installFakeTransport({ execute_change: null, get_databases: [], get_schemas: [], get_tables: [] });
    changes().addDiffItems(
      [
        {
          object_type: 'table',
          name: 'users',
          kind: 'added',
          destructive: false,
          sync_sql: [
            'SET search_path TO "app";',
            'CREATE TABLE users (id int);',
            'CREATE INDEX u ON users (id);',
            'RESET search_path;',
          ],
        },
        { object_type: 'table', name: 'old', kind: 'removed', destructive: true, sync_sql: ['DROP TABLE old'] },
      ] as never,
      'app',
    );
    render(<PendingChangesPanel onCommitted={() => {}} />);
    expect(screen.getByText('Schema diff: table users (added)')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'S', ctrlKey: true });
    await waitFor(() => expect(statuses()).toEqual(['committed']));
    expect(fake.callsOf('execute_change')[0]!.args.change).toEqual({
      id: 'ch-1',
      type: 'ddl',
      sql: 'CREATE TABLE users (id int);\nCREATE INDEX u ON users (id);',
      search_path: 'app',
    });
    await waitFor(() => expect(fake.callsOf('get_tables')).toHaveLength(1));
  });
});

describe('Ctrl+S', () => {
  // The viewer stays mounted under Settings; a dialog over it owns the keys.
  it.each([
    { name: 'the viewer hidden under Settings', view: 'settings' as const, dialog: false },
    { name: 'a modal dialog open over the viewer', view: 'db-viewer' as const, dialog: true },
  ])('sends nothing with $name', async ({ view, dialog }) => {
    const fake = installFakeTransport({ execute_change: null });
    stageThree();
    useUiStore.setState({ activeView: view });
    render(<PendingChangesPanel onCommitted={() => {}} />);
    const modal = document.createElement('div');
    modal.setAttribute('role', 'dialog');
    modal.setAttribute('aria-modal', 'true');
    if (dialog) document.body.append(modal);
    const press = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, cancelable: true });
    window.dispatchEvent(press);
    await act(async () => {});
    expect(fake.callsOf('execute_change')).toHaveLength(0);
    expect(statuses()).toEqual(['pending', 'pending', 'pending']);
    // The browser's own save page stays away all the same.
    expect(press.defaultPrevented).toBe(true);
    modal.remove();
  });
});

describe('the panel', () => {
  it('shows nothing while the queue is empty, and previews every entry in the SQL view', () => {
    installFakeTransport({});
    const { container } = render(<PendingChangesPanel onCommitted={() => {}} />);
    expect(container.innerHTML).toBe('');
    act(() => {
      changes().stageCellEdit({
        schema: 'public',
        table: 'u',
        primaryKey: { id: 2 },
        oldData: { n: null },
        newData: { n: 'x' },
      });
      changes().addChange({ type: 'empty_table', schema: 'public', table: 'u', description: 'Empty Table: public.u' });
    });
    expect(screen.getByText('Pending Changes')).toBeTruthy();
    expect(screen.getByText('n: NULL')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'SQL' }));
    expect(screen.getAllByText(/^(UPDATE|DELETE)/).map((e) => e.textContent)).toEqual([
      'UPDATE "public"."u" SET "n" = \'x\' WHERE "id" = 2',
      'DELETE FROM "public"."u"',
    ]);
  });

  it('reverts one entry, clears all without asking, and closes on Escape', () => {
    installFakeTransport({});
    stageThree();
    render(<PendingChangesPanel onCommitted={() => {}} />);
    fireEvent.click(within(entries()[1]!).getByRole('button', { name: 'Revert change' }));
    expect(changes().changesQueue.map((c) => c.id)).toEqual(['ch-1', 'ch-3']);
    fireEvent.click(screen.getByRole('button', { name: 'Clear All' }));
    expect(changes().changesQueue).toEqual([]);
    act(() => stageThree());
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByText('Pending Changes')).toBeNull();
    expect(changes().changesPanelExpanded).toBe(false);
  });

  it('leaves Commit All disabled with only committed and failed entries, and Ctrl+S sends nothing', () => {
    const fake = installFakeTransport({ execute_change: null });
    stageThree();
    changes().markChangeCommitted('ch-1');
    changes().markChangeFailed('ch-2', 'x');
    changes().removeChange('ch-3');
    render(<PendingChangesPanel onCommitted={() => {}} />);
    expect((commitButton() as HTMLButtonElement).disabled).toBe(true);
    expect(commitButton().textContent).toContain('Ctrl+S');
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    expect(fake.callsOf('execute_change')).toHaveLength(0);
  });
});
