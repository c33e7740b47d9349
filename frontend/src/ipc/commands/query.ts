// Query execution, history, saved queries and export.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';
import type { ExportFormat, SaveQueryRequest, UpdateSavedQueryPatch } from '../types/query';

export function cancelQuery(connectionId: string): Promise<CommandResult<'cancel_query'>> {
  return invoke('cancel_query', { connectionId });
}

export function clearQueryHistory(connectionId: string | null): Promise<CommandResult<'clear_query_history'>> {
  return invoke('clear_query_history', { connectionId });
}

export function deleteSavedQuery(id: string): Promise<CommandResult<'delete_saved_query'>> {
  return invoke('delete_saved_query', { id });
}

export function executeQueryMulti(
  connectionId: string,
  query: string,
  page?: number,
  pageSize?: number,
): Promise<CommandResult<'execute_query_multi'>> {
  return invoke('execute_query_multi', { connectionId, query, page, pageSize });
}

/** `jobId`, when given, is the job id the export's "export-progress" events carry. */
export function exportQueryToFile(
  connectionId: string,
  sql: string,
  format: ExportFormat,
  path: string,
  jobId?: string,
): Promise<CommandResult<'export_query_to_file'>> {
  return invoke('export_query_to_file', { connectionId, sql, format, path, jobId });
}

export function getQueryHistory(
  connectionId: string | null,
  limit?: number,
  offset?: number,
): Promise<CommandResult<'get_query_history'>> {
  return invoke('get_query_history', { connectionId, limit, offset });
}

export function getSavedQueries(connectionId: string | null): Promise<CommandResult<'get_saved_queries'>> {
  return invoke('get_saved_queries', { connectionId });
}

/** Takes one record; sends its four keys. */
export function saveQuery(query: SaveQueryRequest): Promise<CommandResult<'save_query'>> {
  return invoke('save_query', {
    connectionId: query.connectionId,
    name: query.name,
    queryText: query.queryText,
    folder: query.folder,
  });
}

export function setHistoryFavorite(id: string, connectionId: string): Promise<CommandResult<'set_history_favorite'>> {
  return invoke('set_history_favorite', { id, connectionId });
}

export function updateSavedQuery(
  id: string,
  patch: UpdateSavedQueryPatch,
): Promise<CommandResult<'update_saved_query'>> {
  return invoke('update_saved_query', { id, patch });
}
