// State of the open connection's viewer. For now only what the SQL completion reads; the catalog
// browser fills in the rest.
import { create } from 'zustand';

export interface ViewerTable {
  name: string;
  schema: string;
}

interface ViewerState {
  tables: ViewerTable[];
  currentSchema: string | null;
  setTables: (tables: ViewerTable[]) => void;
  setCurrentSchema: (schema: string | null) => void;
  reset: () => void;
}

export const useViewerStore = create<ViewerState>()((set) => ({
  tables: [],
  currentSchema: null,
  setTables: (tables) => set({ tables }),
  setCurrentSchema: (schema) => set({ currentSchema: schema }),
  reset: () => set({ tables: [], currentSchema: null }),
}));
