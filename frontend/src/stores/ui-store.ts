// Which view is showing, the connection the viewer shows, and the home screen's filters.
import { create } from 'zustand';

export type View = 'home' | 'settings' | 'new-connection' | 'db-viewer';

export interface UiState {
  activeView: View;
  settingsReturnView: View | null;
  activeConnectionId: string | null;
  prefilledConnectionString: string | null;
  searchQuery: string;
  activeFolderId: string | null;
  activeTagIds: string[];
  activeDbTypes: string[];
  activeEnvironment: string | null;
  selectedItemIds: string[];

  setActiveView: (view: View) => void;
  openSettings: () => void;
  closeSettings: () => void;
  setSearchQuery: (text: string) => void;
  setActiveFolderId: (id: string | null) => void;
  toggleTag: (id: string) => void;
  toggleDbType: (type: string) => void;
  setEnvironment: (value: string | null) => void;
  clearFilters: () => void;
  toggleItemSelection: (id: string) => void;
  selectAllItems: (ids: string[]) => void;
  clearSelection: () => void;
  setPrefilledConnectionString: (text: string | null) => void;
  clearPrefilledConnectionString: () => void;
  setActiveConnectionId: (id: string | null) => void;
}

const RETURNABLE: ReadonlySet<View> = new Set<View>(['home', 'db-viewer', 'new-connection']);

function toggled(list: readonly string[], item: string): string[] {
  return list.includes(item) ? list.filter((x) => x !== item) : [...list, item];
}

export const initialUiState = {
  activeView: 'home' as View,
  settingsReturnView: null as View | null,
  activeConnectionId: null as string | null,
  prefilledConnectionString: null as string | null,
  searchQuery: '',
  activeFolderId: null as string | null,
  activeTagIds: [] as string[],
  activeDbTypes: [] as string[],
  activeEnvironment: null as string | null,
  selectedItemIds: [] as string[],
};

export const useUiStore = create<UiState>()((set) => ({
  ...initialUiState,

  setActiveView: (view) => set({ activeView: view }),
  openSettings: () =>
    set((s) => {
      if (s.activeView === 'settings') return {};
      return {
        activeView: 'settings',
        settingsReturnView: RETURNABLE.has(s.activeView) ? s.activeView : null,
      };
    }),
  closeSettings: () => set((s) => ({ activeView: s.settingsReturnView ?? 'home', settingsReturnView: null })),
  setSearchQuery: (text) => set({ searchQuery: text }),
  setActiveFolderId: (id) => set({ activeFolderId: id, selectedItemIds: [] }),
  toggleTag: (id) => set((s) => ({ activeTagIds: toggled(s.activeTagIds, id) })),
  toggleDbType: (type) => set((s) => ({ activeDbTypes: toggled(s.activeDbTypes, type) })),
  setEnvironment: (value) => set({ activeEnvironment: value }),
  clearFilters: () =>
    set({
      searchQuery: initialUiState.searchQuery,
      activeTagIds: [],
      activeDbTypes: [],
      activeFolderId: null,
      activeEnvironment: null,
    }),
  toggleItemSelection: (id) => set((s) => ({ selectedItemIds: toggled(s.selectedItemIds, id) })),
  selectAllItems: (ids) => set({ selectedItemIds: [...ids] }),
  clearSelection: () => set({ selectedItemIds: [] }),
  setPrefilledConnectionString: (text) => set({ prefilledConnectionString: text }),
  clearPrefilledConnectionString: () => set({ prefilledConnectionString: null }),
  setActiveConnectionId: (id) => set({ activeConnectionId: id }),
}));

/** The window title for a view; the viewer shows its connection's name (empty when it is unknown). */
export function viewTitle(
  view: string,
  connections: readonly { id: string; name: string }[],
  activeConnectionId: string | null,
): string {
  switch (view) {
    case 'settings':
      return 'Settings';
    case 'new-connection':
      return 'New Connection';
    case 'db-viewer':
      return connections.find((c) => c.id === activeConnectionId)?.name ?? '';
    default:
      return 'Korvanta';
  }
}
