// The frontend's one door to the backend. Screens and stores import wrappers from here.
export * from './commands/store';
export * from './commands/session';
export * from './commands/query';
export * from './commands/catalog';
export * from './commands/table-data';
export * from './commands/objects';
export * from './commands/schema-compare';
export * from './commands/backup';
export { listen, type BackendEvent, type EventName, type EventPayloads, type UnlistenFn } from './events';
export { errorText } from './error-text';
export { startBridge } from './transport';
export { installPageScripts } from './page-scripts';
export { syncConnectionPassword } from './password';
export {
  openFilePicker,
  saveFilePicker,
  hasNativeFilePicker,
  readTextFile,
  fileSize,
  writeTextFile,
  writeFile,
  setWindowTitle,
  setWindowTheme,
  setWindowBackgroundColor,
  openUrl,
} from './plugins';
export type * from './types/json';
export type * from './types/store';
export type * from './types/session';
export type * from './types/query';
export type * from './types/catalog';
export type * from './types/table-data';
export type * from './types/objects';
export type * from './types/schema-compare';
export type * from './types/backup';
export type * from './types/plugins';
