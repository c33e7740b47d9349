// Import and export of the connection library through the file pickers. Both report their outcome
// in a toast; the import hands back its result so the screen can show the skip reasons on request.
import {
  errorText,
  exportConnections,
  importConnections,
  openFilePicker,
  readTextFile,
  saveFilePicker,
  writeTextFile,
  type ImportResult,
} from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];

function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

export function importSummary(result: ImportResult): string {
  const summary = `Imported ${plural(result.imported, 'connection')}, skipped ${result.skipped}`;
  if (!result.droppedLinks) return summary;
  return `${summary}; ${plural(result.droppedLinks, 'unknown folder or tag link')} dropped`;
}

/** Null when the user cancelled or the import failed (the failure has been shown). */
export async function importConnectionsFromFile(): Promise<ImportResult | null> {
  try {
    const path = await openFilePicker({ filters: JSON_FILTER });
    if (path === null || Array.isArray(path)) return null;
    const text = await readTextFile(path);
    const result = await importConnections(text);
    await useConnectionsStore.getState().loadAll();
    notify(importSummary(result), 'success');
    return result;
  } catch (reason) {
    notify(`Import failed: ${errorText(reason)}`, 'error');
    return null;
  }
}

function exportedCount(text: string): number | null {
  try {
    const parsed = JSON.parse(text) as { connections?: unknown };
    return Array.isArray(parsed.connections) ? parsed.connections.length : null;
  } catch {
    return null;
  }
}

export async function exportConnectionsToFile(): Promise<void> {
  try {
    const path = await saveFilePicker({ defaultPath: 'connections.json', filters: JSON_FILTER });
    if (path === null) return;
    const text = await exportConnections();
    await writeTextFile(path, text);
    const count = exportedCount(text);
    notify(count === null ? 'Connections exported' : `Exported ${plural(count, 'connection')}`, 'success');
  } catch (reason) {
    notify(`Export failed: ${errorText(reason)}`, 'error');
  }
}
