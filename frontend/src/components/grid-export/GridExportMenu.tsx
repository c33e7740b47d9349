// The data grid's Export button: the loaded page in one of five formats, and (when the host offers
// it) the backend's streamed export of every row.
import type { JsonValue } from '../../ipc';
import { EXPORT_FORMATS, type ExportColumn, type ExportSource } from '../../lib/grid-export';
import { DownloadIcon } from '../icons';
import { Menu, MenuItem } from '../Menu';
import { exportGridRows } from './export-rows';

export interface GridExportMenuProps {
  /** The page's loaded rows (without rows staged for insertion), read when an item is chosen. */
  rows: () => readonly (readonly JsonValue[])[];
  /** Every column of the page, hidden ones included. */
  columns: readonly ExportColumn[];
  /** The file's base name: the tab's table name, or "Query"/"Query N". */
  name: string;
  /** Engine (for the SQL script's quoting) and, for a table tab, its schema and table. */
  source: ExportSource;
  /** Opens the streamed export of all rows; without it the entry is left out. */
  onExportAll?: () => void;
  disabled?: boolean;
}

export function GridExportMenu({ rows, columns, name, source, onExportAll, disabled }: GridExportMenuProps) {
  return (
    <Menu
      label="Export"
      triggerLabel="Export"
      tooltip="Export"
      disabled={disabled}
      trigger={() => <DownloadIcon size={14} />}
      triggerClassName={(open) => `kv-grid-export__button${open ? ' kv-grid-export__button--open' : ''}`}
      className="kv-menu-anchor kv-grid-export"
      popupClassName="kv-menu kv-grid-export__menu"
      closeOnEscape
    >
      {(close) => (
        <>
          {EXPORT_FORMATS.map((f) => (
            <MenuItem
              key={f.format}
              onSelect={() => {
                close();
                void exportGridRows(rows(), columns, f.format, name, source);
              }}
            >
              {f.label}
            </MenuItem>
          ))}
          {onExportAll && (
            <>
              <div className="kv-menu__separator" role="separator" />
              <MenuItem
                onSelect={() => {
                  close();
                  onExportAll();
                }}
              >
                Export all rows to file…
              </MenuItem>
            </>
          )}
        </>
      )}
    </Menu>
  );
}
