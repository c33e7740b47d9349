// The settings screen's file and demo actions; each reports its outcome in a toast.
import {
  errorText,
  exportSettings,
  importSettings,
  openFilePicker,
  readTextFile,
  recreateDemoDb,
  regenerateDemoDb,
  saveFilePicker,
  writeTextFile,
} from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { validateSettingsImport } from './settings-model';

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];

export async function exportSettingsToFile(): Promise<void> {
  try {
    const text = await exportSettings();
    const path = await saveFilePicker({ defaultPath: 'korvanta-settings.json', filters: JSON_FILTER });
    if (path === null) return;
    await writeTextFile(path, text);
    notify('Settings exported', 'success');
  } catch (reason) {
    notify(errorText(reason), 'error');
  }
}

export async function importSettingsFromFile(): Promise<void> {
  try {
    const path = await openFilePicker({ filters: JSON_FILTER });
    if (path === null || Array.isArray(path)) return;
    const text = await readTextFile(path);
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      notify('Invalid settings: file is not valid JSON', 'error');
      return;
    }
    const failing = validateSettingsImport(parsed);
    if (failing.length > 0) {
      notify(`Invalid settings: ${failing.join(', ')}`, 'error');
      return;
    }
    // The text as read: the backend reads every key itself.
    await importSettings(text);
    await useSettingsStore.getState().load();
    notify('Settings imported', 'success');
  } catch (reason) {
    notify(errorText(reason), 'error');
  }
}

export async function readdDemo(): Promise<void> {
  try {
    const answer = await recreateDemoDb();
    await useSettingsStore.getState().load();
    await useConnectionsStore.getState().loadAll();
    notify(answer, 'success');
  } catch (reason) {
    notify(errorText(reason), 'error');
  }
}

export async function regenerateDemo(): Promise<void> {
  try {
    const answer = await regenerateDemoDb();
    await useConnectionsStore.getState().loadAll();
    notify(answer, 'success');
  } catch (reason) {
    notify(errorText(reason), 'error');
  }
}
