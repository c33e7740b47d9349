// The export formats of the data grid, in the order the Export menu lists them.
export type ExportFormat = 'json' | 'csv' | 'sql' | 'md' | 'xlsx';

export interface ExportFormatInfo {
  format: ExportFormat;
  /** Grid menu label, also the label in the toasts. */
  label: string;
  /** Item of the explorer's table menu. */
  menuItem: string;
  extension: string;
  mediaType: string;
}

export const EXPORT_FORMATS: readonly ExportFormatInfo[] = [
  { format: 'json', label: 'JSON', menuItem: 'Export data (JSON)', extension: 'json', mediaType: 'application/json' },
  { format: 'csv', label: 'CSV', menuItem: 'Export data (CSV)', extension: 'csv', mediaType: 'text/csv' },
  { format: 'sql', label: 'SQL', menuItem: 'Export data (SQL)', extension: 'sql', mediaType: 'application/sql' },
  { format: 'md', label: 'Markdown', menuItem: 'Export data (Markdown)', extension: 'md', mediaType: 'text/markdown' },
  {
    format: 'xlsx',
    label: 'Excel',
    menuItem: 'Export data (Excel)',
    extension: 'xlsx',
    mediaType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  },
];

export function exportFormatInfo(format: string): ExportFormatInfo | undefined {
  return EXPORT_FORMATS.find((f) => f.format === format);
}
