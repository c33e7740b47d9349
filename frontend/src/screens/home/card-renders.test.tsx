// A large library stays responsive: a change to one connection renders that card alone.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { installFakeTransport, resetTransport } from '../../test/ipc';
import type { SavedConnection } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { connection, settings } from '../../test/fixtures';
import { useSettingsStore } from '../../stores/settings-store';
import { initialUiState, useUiStore } from '../../stores/ui-store';
import { HomeScreen } from './HomeScreen';
import type * as CheckModule from './use-connection-check';

// Every card calls the check hook once per render; counting calls counts renders per card.
const renders = new Map<string, number>();
vi.mock('./use-connection-check', async (importOriginal) => {
  const actual = await importOriginal<typeof CheckModule>();
  return {
    ...actual,
    useConnectionCheck: (c: SavedConnection) => {
      renders.set(c.id, (renders.get(c.id) ?? 0) + 1);
      return actual.useConnectionCheck(c);
    },
  };
});

afterEach(() => resetTransport());

describe('card rendering', () => {
  it('renders only the changed card when one connection, the selection or a filter-free store field changes', () => {
    installFakeTransport({ get_recent_connections: [] }, { fallback: null });
    useUiStore.setState(initialUiState);
    useSettingsStore.setState({ settings: settings() });
    const many = Array.from({ length: 100 }, (_, i) => connection(`c${i}`, `Connection ${String(i).padStart(3, '0')}`));
    useConnectionsStore.setState({ connections: many, folders: [], tags: [], recent: [] });
    render(<HomeScreen />);
    expect(screen.getAllByRole('article')).toHaveLength(100);
    renders.clear();

    act(() =>
      useConnectionsStore.setState((s) => ({
        connections: s.connections.map((c) => (c.id === 'c7' ? { ...c, favorite: true } : c)),
      })),
    );
    expect([...renders.keys()]).toEqual(['c7']);

    renders.clear();
    act(() => useUiStore.getState().toggleItemSelection('c42'));
    expect([...renders.keys()]).toEqual(['c42']);

    renders.clear();
    act(() => useConnectionsStore.setState({ loading: true }));
    act(() => useConnectionsStore.setState({ loading: false }));
    expect(renders.size).toBe(0);
    // Rendering a few hundred cards in a simulated DOM is slow when the suite runs in parallel.
  }, 30_000);
});
