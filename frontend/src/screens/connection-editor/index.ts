// What other screens use of the connection editor.
export { ConnectionEditor } from './ConnectionEditor';
export { EditConnectionDialog } from './EditConnectionDialog';
export { ProviderLogo } from './ProviderLogo';
