// Database sessions: open, close and test live connections.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';
import type { DbConfig } from '../types/session';

export function dbConnect(connectionId: string, config: DbConfig): Promise<CommandResult<'db_connect'>> {
  return invoke('db_connect', { connectionId, config });
}

export function dbDisconnect(connectionId: string): Promise<CommandResult<'db_disconnect'>> {
  return invoke('db_disconnect', { connectionId });
}

export function testConnection(config: DbConfig): Promise<CommandResult<'test_connection'>> {
  return invoke('test_connection', { config });
}
