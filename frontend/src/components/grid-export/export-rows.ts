// Exporting rows the page holds (a grid page, or a table's first rows fetched for the purpose) to a
// file, with the toasts that report it.
import { errorText, getTableData } from '../../ipc';
import type { JsonValue } from '../../ipc';
import {
  buildExportFile,
  cutCellsNote,
  exportedFromTableMessage,
  exportedMessage,
  exportFormatInfo,
  type ExportColumn,
  type ExportSource,
} from '../../lib/grid-export';
import { notify } from '../../stores/notification-store';
import { saveExportFile } from './download';

export interface ExportOutcome {
  /** False when the user cancelled the save dialog. */
  saved: boolean;
  cutCells: number;
}

/**
 * Builds the file and hands it over; null for an unknown format. A failure while building or
 * writing rejects.
 */
export async function exportLoadedRows(
  rows: readonly (readonly JsonValue[])[],
  columns: readonly ExportColumn[],
  format: string,
  name: string,
  source?: ExportSource,
): Promise<ExportOutcome | null> {
  const info = exportFormatInfo(format);
  const file = buildExportFile(rows, columns, format, name, source);
  if (!info || !file) return null;
  const saved = await saveExportFile(file, info.label, info.extension);
  return { saved, cutCells: file.cutCells };
}

/** The grid's Export menu: the loaded page in one format, and a toast either way. */
export async function exportGridRows(
  rows: readonly (readonly JsonValue[])[],
  columns: readonly ExportColumn[],
  format: string,
  name: string,
  source?: ExportSource,
): Promise<void> {
  const info = exportFormatInfo(format);
  if (!info) return;
  try {
    const outcome = await exportLoadedRows(rows, columns, format, name, source);
    if (outcome?.saved) notify(exportedMessage(rows.length, info.label) + cutCellsNote(outcome.cutCells), 'success');
  } catch (reason) {
    notify(`Export failed: ${errorText(reason)}`, 'error');
  }
}

/** The explorer's export items: the table's first 1000 rows, named schema.table. */
export const TABLE_EXPORT_ROWS = 1000;

export async function exportTableRows(
  connectionId: string | null,
  engine: string,
  schema: string,
  table: string,
  format: string,
): Promise<void> {
  const info = exportFormatInfo(format);
  if (!info) return;
  if (!connectionId) {
    notify('Nothing to export', 'info');
    return;
  }
  try {
    const page = await getTableData(connectionId, schema, table, 1, TABLE_EXPORT_ROWS, [], []);
    if (page.rows.length === 0) {
      notify('Nothing to export', 'info');
      return;
    }
    const outcome = await exportLoadedRows(page.rows, page.columns, format, `${schema}.${table}`, {
      engine,
      schema,
      table,
    });
    if (outcome?.saved) {
      const text = exportedFromTableMessage(page.rows.length, info.label, page.total_rows);
      notify(text + cutCellsNote(outcome.cutCells), 'success');
    }
  } catch (reason) {
    notify(`Export failed: ${errorText(reason)}`, 'error');
  }
}
