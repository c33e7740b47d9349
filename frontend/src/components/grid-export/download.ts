// Handing a finished export file to the user: in the window the shell's save dialog picks the path
// and the shell writes the file; in a browser tab the page's own download takes it.
import { hasNativeFilePicker, saveFilePicker, writeFile } from '../../ipc';
import { exportFileBytes, type ExportFile } from '../../lib/grid-export';

/** The page's own download: a link with a download name on a temporary object address. */
export function downloadInPage(file: ExportFile): void {
  const bytes = exportFileBytes(file);
  // A copy on its own buffer: a Blob takes only plain ArrayBuffer views.
  const blob = new Blob([new Uint8Array(bytes)], { type: file.mediaType });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = file.fileName;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

/**
 * Saves the file where the user says. Resolves false when the user cancelled the save dialog,
 * true once the file is written or handed to the download; a failed write rejects.
 */
export async function saveExportFile(file: ExportFile, filterName: string, extension: string): Promise<boolean> {
  if (!hasNativeFilePicker()) {
    downloadInPage(file);
    return true;
  }
  const path = await saveFilePicker({
    defaultPath: file.fileName,
    filters: [{ name: filterName, extensions: [extension] }],
  });
  if (path === null) return false;
  await writeFile(path, exportFileBytes(file));
  return true;
}
