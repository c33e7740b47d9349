// The view of one open connection.
export { DatabaseViewer } from './DatabaseViewer';
export { SessionPasswordPrompt } from './SessionPasswordPrompt';
