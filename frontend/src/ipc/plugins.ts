// The shell's own plugin operations that the page uses. Each passes the shell's access list.
import { invoke, type RawBody } from './invoke';
import { askForPath } from './path-picker';
import { getTransport } from './transport';
import type { OpenDialogOptions, ReadTextFileOptions, SaveDialogOptions, WindowTheme } from './types/plugins';

function needsInPagePicker(): boolean {
  return getTransport()?.inPagePicker ?? false;
}

/** True in the window, where the shell offers its own save dialog; a browser tab downloads instead. */
export function hasNativeFilePicker(): boolean {
  return !needsInPagePicker();
}

/**
 * Native open picker; resolves with the chosen path (a list when `multiple`), or null when cancelled.
 * In a browser tab the path is typed into an in-page dialog and handed to the shell as `chosenPath`,
 * which then treats it as picked.
 */
export async function openFilePicker(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  if (!needsInPagePicker()) return invoke('plugin:dialog|open', { options });
  const chosenPath = await askForPath({
    title: options.title ?? (options.directory ? 'Open folder' : 'Open file'),
    initialPath: options.defaultPath,
    confirmLabel: 'Open',
  });
  if (chosenPath === null) return null;
  return invoke('plugin:dialog|open', { options, chosenPath });
}

/** Native save picker; resolves with the chosen path, or null when cancelled. */
export async function saveFilePicker(options: SaveDialogOptions = {}): Promise<string | null> {
  if (!needsInPagePicker()) return invoke('plugin:dialog|save', { options });
  const chosenPath = await askForPath({
    title: options.title ?? 'Save file',
    initialPath: options.defaultPath,
    confirmLabel: 'Save',
  });
  if (chosenPath === null) return null;
  return invoke('plugin:dialog|save', { options, chosenPath });
}

/** The size in bytes of a picked file (0 for a folder). */
export async function fileSize(path: string): Promise<number> {
  const info = await invoke('plugin:fs|stat', { path });
  return info.size;
}

/** Reads a picked file as UTF-8 text. */
export function readTextFile(path: string, options?: ReadTextFileOptions): Promise<string> {
  return invoke('plugin:fs|read_text_file', options ? { path, options } : { path });
}

/** Writes text as UTF-8 to a picked path. */
export function writeTextFile(path: string, contents: string): Promise<null> {
  return invoke('plugin:fs|write_text_file', { path, contents });
}

/** Writes bytes to a picked path; they travel base64-encoded as `data`. */
export function writeFile(path: string, data: Uint8Array): Promise<null> {
  const raw: RawBody = { data };
  return invoke('plugin:fs|write_file', { path }, raw);
}

export function setWindowTitle(title: string): Promise<null> {
  return invoke('plugin:window|set_title', { title });
}

/** "dark", "light", or null to follow the system. */
export function setWindowTheme(theme: WindowTheme): Promise<null> {
  return invoke('plugin:window|set_theme', { theme });
}

export function setWindowBackgroundColor(color: string): Promise<null> {
  return invoke('plugin:window|set_background_color', { color });
}

/** Opens a web, mailto or tel address with the system's handler. */
export function openUrl(url: string): Promise<null> {
  return invoke('plugin:opener|open_url', { url });
}

/** Native message box; resolves when it is closed. */
export async function showMessage(message: string): Promise<void> {
  await invoke('plugin:dialog|message', { message });
}
