// Schema comparison.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';

export function compareSchemas(
  sourceConnectionId: string,
  sourceSchema: string,
  targetConnectionId: string,
  targetSchema: string,
): Promise<CommandResult<'compare_schemas'>> {
  return invoke('compare_schemas', { sourceConnectionId, sourceSchema, targetConnectionId, targetSchema });
}
