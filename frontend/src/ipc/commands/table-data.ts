// Table data: pages of rows, foreign-key preview, staged changes.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';
import type { Change, FilterRule, SortRule } from '../types/table-data';

export function executeChange(connectionId: string, change: Change): Promise<CommandResult<'execute_change'>> {
  return invoke('execute_change', { connectionId, change });
}

export function getFkPreview(
  connectionId: string,
  schema: string,
  table: string,
  column: string,
  value: string,
): Promise<CommandResult<'get_fk_preview'>> {
  return invoke('get_fk_preview', { connectionId, schema, table, column, value });
}

export function getTableData(
  connectionId: string,
  schema: string,
  table: string,
  page: number,
  pageSize: number,
  filters?: FilterRule[],
  sorts?: SortRule[],
): Promise<CommandResult<'get_table_data'>> {
  return invoke('get_table_data', { connectionId, schema, table, page, pageSize, filters, sorts });
}
