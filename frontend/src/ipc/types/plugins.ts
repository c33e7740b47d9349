// Options of the shell's own plugin operations.

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  /** A default path or just a file name. */
  defaultPath?: string;
  filters?: FileFilter[];
}

/** null follows the system. */
export type WindowTheme = 'dark' | 'light' | null;

/** How `plugin:fs|read_text_file` reads: at most `maxBytes` (counted while reading), and with
 * `strictUtf8` bytes that are not UTF-8 are refused with their line rather than replaced. */
export interface ReadTextFileOptions {
  maxBytes?: number;
  strictUtf8?: boolean;
}
