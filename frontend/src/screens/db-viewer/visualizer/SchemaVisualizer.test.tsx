import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeTransport, rejectWith, resetTransport } from '../../../test/ipc';
import { resetViewerStores } from '../../../test/viewer';
import type { SchemaGraphTable } from '../../../ipc';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { asksBeforeDrawing, SchemaVisualizer } from './SchemaVisualizer';

// The canvas measures itself; jsdom has no layout.
beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  (window as unknown as { DOMMatrixReadOnly: unknown }).DOMMatrixReadOnly ??= class {
    m22 = 1;
  };
});

function tables(count: number): SchemaGraphTable[] {
  return Array.from({ length: count }, (_, i) => ({
    name: `t${i}`,
    schema: 'public',
    table_type: 'BASE TABLE',
    columns: [
      {
        name: 'id',
        data_type: 'integer',
        is_pk: true,
        is_fk: false,
        is_unique: true,
        is_nullable: false,
        fk_ref: null,
      },
    ],
  }));
}

const count = () => screen.getByTestId('schema-table-count');

beforeEach(() => {
  resetViewerStores();
  useViewerTreeStore.setState({ databases: ['shop'], schemas: ['public'], currentSchema: 'public' });
});
afterEach(() => {
  resetTransport();
  vi.restoreAllMocks();
});

describe('SchemaVisualizer', () => {
  it('counts one table and shows the empty-schema overlay for none', async () => {
    const fake = installFakeTransport({ get_schema_graph: { tables: tables(1), relationships: [] } });
    render(<SchemaVisualizer connectionId="c1" onSchemaChange={() => {}} />);
    await waitFor(() => expect(count().textContent).toBe('1 table'));
    expect(count().textContent).toBe('1 table');
    expect(fake.callsOf('get_schema_graph')[0]?.args).toEqual({ connectionId: 'c1', schema: 'public' });

    fake.answer({ get_schema_graph: { tables: [], relationships: [] } });
    await userEvent.click(screen.getByRole('button', { name: 'Reset Layout' }));
    await waitFor(() => expect(screen.getByText('No tables found in schema "public"')).not.toBeNull());
    expect(count().textContent).toBe('0 tables');
  });

  it.each([
    [0, false],
    [200, false],
    [201, true],
  ])('asks before drawing %i tables: %s', (n, asks) => {
    expect(asksBeforeDrawing(n)).toBe(asks);
  });

  it('asks before drawing a large schema, and draws nothing of it when the user declines', async () => {
    installFakeTransport({ get_schema_graph: { tables: tables(201), relationships: [] } });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    render(<SchemaVisualizer connectionId="c1" onSchemaChange={() => {}} />);
    await waitFor(() => expect(screen.queryByText('Loading schema...')).toBeNull());
    expect(confirm).toHaveBeenCalledWith(
      'This schema has 201 tables. Rendering the full diagram may be slow. Continue?',
    );
    expect(screen.queryAllByTestId('schema-table-node')).toHaveLength(0);
    expect(screen.queryByText(/No tables found/)).toBeNull();
  });

  it('draws a large schema in steps that end with every table a node', async () => {
    installFakeTransport({ get_schema_graph: { tables: tables(250), relationships: [] } });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    render(<SchemaVisualizer connectionId="c1" onSchemaChange={() => {}} />);
    await waitFor(() => expect(screen.queryAllByTestId('schema-table-node')).toHaveLength(250), { timeout: 20_000 });
    const names = screen.queryAllByTestId('schema-table-node').map((node) => node.getAttribute('data-table'));
    expect(new Set(names)).toEqual(new Set(tables(250).map((t) => t.name)));
  });

  it('shows a failed fetch with Retry, which fetches again', async () => {
    const fake = installFakeTransport({ get_schema_graph: rejectWith('Connection not found') });
    render(<SchemaVisualizer connectionId="c1" onSchemaChange={() => {}} />);
    await waitFor(() => expect(screen.getByText('Failed to load schema: Connection not found')).not.toBeNull());
    fake.answer({ get_schema_graph: { tables: tables(2), relationships: [] } });
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(count().textContent).toBe('2 tables'));
    expect(fake.callsOf('get_schema_graph')).toHaveLength(2);
  });

  it('keeps the loading overlay while no schema is current, and fetches when one is chosen', async () => {
    useViewerTreeStore.setState({ currentSchema: null });
    const fake = installFakeTransport({ get_schema_graph: { tables: tables(3), relationships: [] } });
    render(<SchemaVisualizer connectionId="c1" onSchemaChange={() => {}} />);
    expect(screen.getByText('Loading schema...')).not.toBeNull();
    expect(fake.callsOf('get_schema_graph')).toHaveLength(0);
    act(() => useViewerTreeStore.getState().setCurrentSchema('public'));
    await waitFor(() => expect(count().textContent).toBe('3 tables'));
  });
});
