export { GridExportMenu, type GridExportMenuProps } from './GridExportMenu';
export {
  exportGridRows,
  exportLoadedRows,
  exportTableRows,
  TABLE_EXPORT_ROWS,
  type ExportOutcome,
} from './export-rows';
export { downloadInPage, saveExportFile } from './download';
