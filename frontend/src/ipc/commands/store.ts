// Workspace store: saved connections, folders, tags, recent entries, secrets, settings, demo database.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';
import type { ConnectionInput, FolderInput, TagInput } from '../types/store';

export function addConnectionTags(
  connectionId: string,
  tagIds: string[],
): Promise<CommandResult<'add_connection_tags'>> {
  return invoke('add_connection_tags', { connectionId, tagIds });
}

export function addFolderTags(folderId: string, tagIds: string[]): Promise<CommandResult<'add_folder_tags'>> {
  return invoke('add_folder_tags', { folderId, tagIds });
}

export function createConnection(input: ConnectionInput): Promise<CommandResult<'create_connection'>> {
  return invoke('create_connection', { input });
}

export function createFolder(input: FolderInput): Promise<CommandResult<'create_folder'>> {
  return invoke('create_folder', { input });
}

export function createTag(input: TagInput): Promise<CommandResult<'create_tag'>> {
  return invoke('create_tag', { input });
}

export function deleteConnection(id: string): Promise<CommandResult<'delete_connection'>> {
  return invoke('delete_connection', { id });
}

export function deleteConnectionPassword(connectionId: string): Promise<CommandResult<'delete_connection_password'>> {
  return invoke('delete_connection_password', { connectionId });
}

export function deleteConnectionSshPassphrase(
  connectionId: string,
): Promise<CommandResult<'delete_connection_ssh_passphrase'>> {
  return invoke('delete_connection_ssh_passphrase', { connectionId });
}

export function deleteConnectionSshPassword(
  connectionId: string,
): Promise<CommandResult<'delete_connection_ssh_password'>> {
  return invoke('delete_connection_ssh_password', { connectionId });
}

export function deleteFolder(id: string): Promise<CommandResult<'delete_folder'>> {
  return invoke('delete_folder', { id });
}

export function deleteTag(id: string): Promise<CommandResult<'delete_tag'>> {
  return invoke('delete_tag', { id });
}

export function exportConnections(): Promise<CommandResult<'export_connections'>> {
  return invoke('export_connections', {});
}

export function exportSettings(): Promise<CommandResult<'export_settings'>> {
  return invoke('export_settings', {});
}

export function getConnectionPassword(connectionId: string): Promise<CommandResult<'get_connection_password'>> {
  return invoke('get_connection_password', { connectionId });
}

export function getConnectionSshPassphrase(
  connectionId: string,
): Promise<CommandResult<'get_connection_ssh_passphrase'>> {
  return invoke('get_connection_ssh_passphrase', { connectionId });
}

export function getConnectionSshPassword(connectionId: string): Promise<CommandResult<'get_connection_ssh_password'>> {
  return invoke('get_connection_ssh_password', { connectionId });
}

export function getConnections(): Promise<CommandResult<'get_connections'>> {
  return invoke('get_connections', {});
}

export function getFolders(): Promise<CommandResult<'get_folders'>> {
  return invoke('get_folders', {});
}

export function getRecentConnections(limit: number): Promise<CommandResult<'get_recent_connections'>> {
  return invoke('get_recent_connections', { limit });
}

export function getSettings(): Promise<CommandResult<'get_settings'>> {
  return invoke('get_settings', {});
}

export function getTags(): Promise<CommandResult<'get_tags'>> {
  return invoke('get_tags', {});
}

export function importConnections(json: string): Promise<CommandResult<'import_connections'>> {
  return invoke('import_connections', { json });
}

export function importSettings(json: string): Promise<CommandResult<'import_settings'>> {
  return invoke('import_settings', { json });
}

export function recordRecentConnection(connectionId: string): Promise<CommandResult<'record_recent_connection'>> {
  return invoke('record_recent_connection', { connectionId });
}

export function recreateDemoDb(): Promise<CommandResult<'recreate_demo_db'>> {
  return invoke('recreate_demo_db', {});
}

export function regenerateDemoDb(): Promise<CommandResult<'regenerate_demo_db'>> {
  return invoke('regenerate_demo_db', {});
}

export function saveConnectionPassword(
  connectionId: string,
  password: string,
): Promise<CommandResult<'save_connection_password'>> {
  return invoke('save_connection_password', { connectionId, password });
}

export function saveConnectionSshPassphrase(
  connectionId: string,
  passphrase: string,
): Promise<CommandResult<'save_connection_ssh_passphrase'>> {
  return invoke('save_connection_ssh_passphrase', { connectionId, passphrase });
}

export function saveConnectionSshPassword(
  connectionId: string,
  password: string,
): Promise<CommandResult<'save_connection_ssh_password'>> {
  return invoke('save_connection_ssh_password', { connectionId, password });
}

export function setConnectionFavorite(
  connectionId: string,
  favorite: boolean,
): Promise<CommandResult<'set_connection_favorite'>> {
  return invoke('set_connection_favorite', { connectionId, favorite });
}

export function updateConnection(id: string, input: ConnectionInput): Promise<CommandResult<'update_connection'>> {
  return invoke('update_connection', { id, input });
}

export function updateFolder(id: string, input: FolderInput): Promise<CommandResult<'update_folder'>> {
  return invoke('update_folder', { id, input });
}

export function updateSetting(key: string, value: string): Promise<CommandResult<'update_setting'>> {
  return invoke('update_setting', { key, value });
}

export function updateTag(id: string, input: TagInput): Promise<CommandResult<'update_tag'>> {
  return invoke('update_tag', { id, input });
}
