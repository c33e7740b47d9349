import { beforeEach, describe, expect, it } from 'vitest';
import { initialUiState, useUiStore, viewTitle, type View } from './ui-store';

beforeEach(() => useUiStore.setState(initialUiState));
const ui = () => useUiStore.getState();

describe('settings round trip', () => {
  const cases: { from: View; back: View }[] = [
    { from: 'home', back: 'home' },
    { from: 'db-viewer', back: 'db-viewer' },
    { from: 'new-connection', back: 'new-connection' },
  ];
  for (const c of cases) {
    it(`returns to ${c.from}`, () => {
      ui().setActiveView(c.from);
      ui().openSettings();
      expect(ui().activeView).toBe('settings');
      expect(ui().settingsReturnView).toBe(c.back);
      ui().closeSettings();
      expect(ui().activeView).toBe(c.back);
      expect(ui().settingsReturnView).toBeNull();
    });
  }

  it('keeps the first return view when opened twice', () => {
    ui().setActiveView('db-viewer');
    ui().openSettings();
    ui().openSettings();
    expect(ui().settingsReturnView).toBe('db-viewer');
  });

  it('closes to home without a return view', () => {
    ui().setActiveView('settings');
    ui().closeSettings();
    expect(ui().activeView).toBe('home');
  });
});

describe('home filters', () => {
  it('toggles tags and engines in and out', () => {
    ui().toggleTag('a');
    ui().toggleTag('b');
    ui().toggleTag('a');
    ui().toggleDbType('sqlite');
    expect(ui().activeTagIds).toEqual(['b']);
    expect(ui().activeDbTypes).toEqual(['sqlite']);
  });

  it('changing folder empties the selection; clearing filters keeps it', () => {
    ui().toggleItemSelection('x');
    ui().toggleItemSelection('y');
    ui().toggleItemSelection('x');
    expect(ui().selectedItemIds).toEqual(['y']);
    ui().setSearchQuery('prod');
    ui().setEnvironment('production');
    ui().toggleTag('t');
    ui().clearFilters();
    expect(ui()).toMatchObject({
      searchQuery: '',
      activeTagIds: [],
      activeDbTypes: [],
      activeFolderId: null,
      activeEnvironment: null,
      selectedItemIds: ['y'],
    });
    ui().setActiveFolderId('f');
    expect(ui().selectedItemIds).toEqual([]);
    ui().selectAllItems(['a', 'b']);
    expect(ui().selectedItemIds).toEqual(['a', 'b']);
    ui().clearSelection();
    expect(ui().selectedItemIds).toEqual([]);
  });

  it('holds and clears the prefilled connection string', () => {
    ui().setPrefilledConnectionString('postgres://u@h/db');
    expect(ui().prefilledConnectionString).toBe('postgres://u@h/db');
    ui().clearPrefilledConnectionString();
    expect(ui().prefilledConnectionString).toBeNull();
  });
});

describe('viewTitle', () => {
  const connections = [{ id: 'c1', name: 'Analytics' }];
  const cases = [
    { view: 'home', id: null, want: 'Korvanta' },
    { view: 'settings', id: null, want: 'Settings' },
    { view: 'new-connection', id: null, want: 'New Connection' },
    { view: 'db-viewer', id: 'c1', want: 'Analytics' },
    { view: 'db-viewer', id: 'gone', want: '' },
    { view: 'db-viewer', id: null, want: '' },
    { view: 'elsewhere', id: null, want: 'Korvanta' },
  ];
  for (const c of cases) {
    it(`${c.view} ${c.id ?? ''}`, () => expect(viewTitle(c.view, connections, c.id)).toBe(c.want));
  }
});
