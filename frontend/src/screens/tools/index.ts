// The Tools view of the database viewer.
export { ToolsView } from './ToolsView';
