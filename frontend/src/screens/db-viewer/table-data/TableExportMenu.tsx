// A table tab's Export menu: the loaded page in the grid's five formats, and the whole table
// streamed to a file through the export dialog.
import { GridExportMenu } from '../../../components/grid-export';
import { tableSelectAllSql } from '../../../lib/grid-export';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';

export interface TableExportMenuProps {
  tabId: string;
  engine: string;
}

export function TableExportMenu({ tabId, engine }: TableExportMenuProps) {
  const tab = useQueryTabsStore((s) => s.tabs.find((t) => t.id === tabId));
  if (!tab || tab.tabType !== 'table') return null;
  const data = tab.data;
  const { schema, table } = tab;
  return (
    <GridExportMenu
      rows={() => data?.rows ?? []}
      columns={data?.columns ?? []}
      name={table}
      source={{ engine, schema, table }}
      disabled={data === null}
      onExportAll={() =>
        // The page's total counts the whole table only while no filter narrows it.
        useQueryTabsStore
          .getState()
          .requestExport(
            tableSelectAllSql(engine, schema, table),
            tab.filterRules.length === 0 ? (data?.total_rows ?? null) : null,
          )
      }
    />
  );
}
