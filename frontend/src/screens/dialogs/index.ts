// The home screen's dialogs: folders, moves, deletions, and the tag picker they share with the
// connection form.
import './dialogs.css';
export { NewFolderDialog, EditFolderDialog, EMPTY_NAME_TEXT } from './FolderDialogs';
export type { NewFolderDialogProps, EditFolderDialogProps } from './FolderDialogs';
export { MoveToFolderDialog, moveTargets, itemCountText } from './MoveToFolderDialog';
export type { MoveToFolderDialogProps } from './MoveToFolderDialog';
export { useDeletion, runDeletion, deletionTexts } from './deletion';
export type { DeletionRequest } from './deletion';
export { TagPicker, TAG_COLORS, DEFAULT_TAG_COLOR } from './TagPicker';
export type { TagPickerProps } from './TagPicker';
export { ChevronDownIcon, ChevronLeftIcon, WarningIcon } from './dialog-icons';
