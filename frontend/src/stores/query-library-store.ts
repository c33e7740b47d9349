// The query history and the saved queries of the viewer's connection, shared by the history
// menu, the save dialog and the Queries panel.
import { create } from 'zustand';
import {
  clearQueryHistory,
  deleteSavedQuery as sendDeleteSavedQuery,
  errorText,
  getQueryHistory,
  getSavedQueries,
  saveQuery,
  setHistoryFavorite,
} from '../ipc';
import type { QueryHistoryEntry, SavedQuery } from '../ipc';

export const HISTORY_LOAD_LIMIT = 200;

interface QueryLibraryState {
  history: QueryHistoryEntry[] | null;
  historyLoading: boolean;
  historyError: string | null;
  historyStale: boolean;
  historySearch: string;
  favoritesOnly: boolean;
  savedQueries: SavedQuery[] | null;
  savedLoading: boolean;
  savedError: string | null;

  loadHistory: (connectionId: string | null | undefined) => Promise<void>;
  clearHistory: (connectionId: string | null | undefined) => Promise<void>;
  toggleFavorite: (entryId: string, connectionId: string) => Promise<void>;
  invalidateHistory: (connectionId: string | null | undefined) => void;
  setHistorySearch: (text: string) => void;
  setFavoritesOnly: (flag: boolean) => void;
  loadSavedQueries: (connectionId: string | null | undefined) => Promise<void>;
  saveCurrentQuery: (
    connectionId: string | null | undefined,
    name: string,
    queryText: string,
    folder: string,
  ) => Promise<SavedQuery>;
  deleteSavedQuery: (id: string) => Promise<void>;
}

/** An empty or missing id means every connection. */
const idOrNull = (connectionId: string | null | undefined): string | null =>
  connectionId === undefined || connectionId === null || connectionId === '' ? null : connectionId;

export const initialQueryLibraryState = {
  history: null as QueryHistoryEntry[] | null,
  historyLoading: false,
  historyError: null as string | null,
  historyStale: true,
  historySearch: '',
  favoritesOnly: false,
  savedQueries: null as SavedQuery[] | null,
  savedLoading: false,
  savedError: null as string | null,
};

export const useQueryLibraryStore = create<QueryLibraryState>()((set, get) => ({
  ...initialQueryLibraryState,

  loadHistory: async (connectionId) => {
    set({ historyLoading: true, historyError: null });
    try {
      const history = await getQueryHistory(idOrNull(connectionId), HISTORY_LOAD_LIMIT, 0);
      set({ history, historyStale: false, historyLoading: false });
    } catch (reason) {
      set({ historyError: errorText(reason), historyLoading: false });
    }
  },

  clearHistory: async (connectionId) => {
    await clearQueryHistory(idOrNull(connectionId));
    set({ history: [], historyStale: false });
  },

  toggleFavorite: async (entryId, connectionId) => {
    set((s) => ({
      history: s.history ? s.history.map((e) => (e.id === entryId ? { ...e, favorite: !e.favorite } : e)) : s.history,
    }));
    try {
      await setHistoryFavorite(entryId, connectionId);
    } catch {
      // Show what the store holds rather than the guess.
      await get().loadHistory(connectionId);
    }
  },

  invalidateHistory: () => set({ historyStale: true }),
  setHistorySearch: (text) => set({ historySearch: text }),
  setFavoritesOnly: (flag) => set({ favoritesOnly: flag }),

  loadSavedQueries: async (connectionId) => {
    set({ savedLoading: true, savedError: null });
    try {
      const savedQueries = await getSavedQueries(idOrNull(connectionId));
      set({ savedQueries, savedLoading: false });
    } catch (reason) {
      set({ savedError: errorText(reason), savedLoading: false });
    }
  },

  saveCurrentQuery: async (connectionId, name, queryText, folder) => {
    const saved = await saveQuery({ connectionId: idOrNull(connectionId), name, queryText, folder });
    await get().loadSavedQueries(connectionId);
    return saved;
  },

  deleteSavedQuery: async (id) => {
    await sendDeleteSavedQuery(id);
    set((s) => ({ savedQueries: s.savedQueries ? s.savedQueries.filter((q) => q.id !== id) : s.savedQueries }));
  },
}));
