// The user's preferences as the backend last answered them.
import { create } from 'zustand';
import { errorText, getSettings, updateSetting as sendSetting } from '../ipc';
import type { Settings } from '../ipc';

interface SettingsState {
  settings: Settings | null;
  loading: boolean;
  error: string | null;
  load: () => Promise<void>;
  /** Values travel as text; every write is followed by a reload, so readers see the backend's reading. */
  updateSetting: (key: string, value: string) => Promise<void>;
}

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  settings: null,
  loading: false,
  error: null,
  load: async () => {
    set({ loading: true, error: null });
    try {
      const settings = await getSettings();
      set({ settings, loading: false });
    } catch (reason) {
      set({ loading: false, error: errorText(reason) });
    }
  },
  updateSetting: async (key, value) => {
    await sendSetting(key, value);
    await get().load();
  },
}));
