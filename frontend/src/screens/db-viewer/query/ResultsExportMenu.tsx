// The results toolbar's Export menu: the grid's own exports of the loaded rows, and the whole
// query streamed to a file by the backend through the export dialog.
import { GridExportMenu } from '../../../components/grid-export';
import type { QueryResult } from '../../../ipc';

export interface ResultsExportMenuProps {
  data: QueryResult;
  /** The file's base name: the tab's title. */
  name: string;
  /** The connection's engine, for the SQL script's quoting. */
  engine: string;
  /** Opens the export dialog for all rows of the query; without it the entry is left out. */
  onExportAll?: () => void;
}

export function ResultsExportMenu({ data, name, engine, onExportAll }: ResultsExportMenuProps) {
  return (
    <GridExportMenu
      rows={() => data.rows}
      columns={data.columns}
      name={name}
      source={{ engine }}
      onExportAll={onExportAll}
    />
  );
}
