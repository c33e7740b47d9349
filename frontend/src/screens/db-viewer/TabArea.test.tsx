// The tab area's changes-queue button, and what a table tab's grid shows after a commit.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JsonValue } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { useNotificationStore } from '../../stores/notification-store';
import { useUiStore } from '../../stores/ui-store';
import { columnInfo, connection, tablePage } from '../../test/fixtures';
import { installFakeTransport, resetTransport } from '../../test/ipc';
import { changes, resetViewerStores, tabs, tree } from '../../test/viewer';
import { TabArea } from './TabArea';

const pane = { height: 200, hidden: false, setHeight: () => {}, setHidden: () => {} };
const queueButton = () => screen.getByRole('button', { name: 'Changes queue' });
const panel = () => screen.queryByRole('region', { name: 'Pending Changes' });
const cellAt = (row: number, col: number) => {
  const el = document.querySelector(`[data-row="${row}"][data-col="${col}"]`);
  if (!el) throw new Error(`no cell ${row}:${col}`);
  return el as HTMLElement;
};

const columns = [
  columnInfo('id', { is_pk: true, data_type: 'integer' }),
  columnInfo('price', { data_type: 'numeric' }),
];
const page = (rows: JsonValue[][]) => tablePage(columns, rows);

beforeEach(() => {
  resetViewerStores();
  useNotificationStore.setState({ notifications: [] });
  useConnectionsStore.setState({ connections: [connection('c1', 'Shop')] });
  useUiStore.setState({ activeConnectionId: 'c1' });
  tree().setConnectionId('c1');
  changes().setStagingTarget('c1', 'shop');
});
afterEach(() => resetTransport());

const stagePrice = (id: number, from: string, to: string) =>
  changes().stageCellEdit({
    schema: 'public',
    table: 'items',
    primaryKey: { id },
    oldData: { price: from },
    newData: { price: to },
  });

describe('the changes-queue button', () => {
  it('stands in the tab bar with an empty queue, shows no count and opens nothing', () => {
    installFakeTransport({});
    render(<TabArea view="explorer" pane={pane} connectionId="c1" />);
    expect(queueButton().textContent).toBe('');
    expect(queueButton().getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(queueButton());
    expect(panel()).toBeNull();
    expect(changes().changesPanelExpanded).toBe(true);
  });

  it('is amber with the pending count and opens and closes the panel', () => {
    installFakeTransport({});
    render(<TabArea view="explorer" pane={pane} connectionId="c1" />);
    act(() => {
      stagePrice(1, '1', '2');
      stagePrice(2, '1', '3');
      changes().markChangeCommitted(changes().changesQueue[1]?.id ?? '');
    });
    // One entry still waits: the count is of pending entries only.
    expect(queueButton().textContent).toBe('1');
    expect(queueButton().classList.contains('kv-tabstrip__changes--pending')).toBe(true);
    expect(panel()).not.toBeNull();
    fireEvent.click(queueButton());
    expect(panel()).toBeNull();
    fireEvent.click(queueButton());
    expect(panel()).not.toBeNull();
  });
});

describe('a table tab after a commit', () => {
  it('shows what the server holds for committed entries, and a failed entry keeps its value', async () => {
    // The server rounds the first price; the second update is refused.
    let stored: JsonValue[][] = [
      [1, '1.20'],
      [2, '5.00'],
    ];
    installFakeTransport({
      get_table_data: () => page(stored),
      get_enums: [],
      execute_change: (args: { change: { id: string } }) => {
        if (args.change.id === 'ch-2') throw 'new row violates check constraint "items_price_check"';
        stored = [
          [1, '1.30'],
          [2, '5.00'],
        ];
        return null;
      },
    });
    tabs().openTab('public', 'items');
    render(<TabArea view="explorer" pane={pane} connectionId="c1" />);
    await waitFor(() => expect(cellAt(0, 1).textContent).toBe('1.20'));
    act(() => {
      stagePrice(1, '1.20', '1.26');
      stagePrice(2, '5.00', '-1');
    });
    await waitFor(() => expect(cellAt(0, 1).textContent).toBe('1.26'));

    fireEvent.click(screen.getByRole('button', { name: /^Commit All/ }));
    await waitFor(() => expect(changes().changesQueue.map((c) => c.status)).toEqual(['committed', 'failed']));
    await waitFor(() => expect(cellAt(0, 1).textContent).toBe('1.30'));
    expect(cellAt(0, 1).getAttribute('data-testid')).toBeNull();
    // The refused value stays drawn, marked as failed, over the row the server kept.
    expect(cellAt(1, 1).textContent).toBe('-1');
    expect(cellAt(1, 1).getAttribute('data-testid')).toBe('failed-cell');
  });
});
