// Deleting from the home screen: a selection, a folder or one connection, asking first when the
// "confirm before delete" setting says so (also while the settings have not loaded).
import { useState, type ReactNode } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { errorText, type Folder, type SavedConnection } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { useUiStore } from '../../stores/ui-store';
import { itemCountText } from './MoveToFolderDialog';

export type DeletionRequest =
  | { kind: 'selection'; ids: readonly string[] }
  | { kind: 'folder'; folder: Pick<Folder, 'id' | 'name'> }
  | { kind: 'connection'; connection: Pick<SavedConnection, 'id' | 'name'> };

export function deletionTexts(request: DeletionRequest): { title: string; message: string } {
  switch (request.kind) {
    case 'selection':
      return {
        title: 'Delete Items',
        message: `Are you sure you want to delete ${itemCountText(request.ids.length)}?`,
      };
    case 'folder':
      return {
        title: 'Delete Folder',
        message: `Are you sure you want to delete "${request.folder.name}"? Any items inside this folder will be moved to the parent folder.`,
      };
    case 'connection':
      return { title: 'Delete Connection', message: `Are you sure you want to delete "${request.connection.name}"?` };
  }
}

/** Runs a deletion without asking. Failures are logged; a batch goes on with its next id. */
export async function runDeletion(request: DeletionRequest): Promise<void> {
  const store = useConnectionsStore.getState();
  const ui = useUiStore.getState();
  switch (request.kind) {
    case 'selection':
      for (const id of request.ids) {
        try {
          const isFolder = useConnectionsStore.getState().folders.some((f) => f.id === id);
          if (isFolder) await store.deleteFolder(id);
          else await store.deleteConnection(id);
        } catch (error) {
          console.error('Failed to delete item:', error);
          notify(`Failed to delete item: ${errorText(error)}`, 'error');
        }
      }
      useUiStore.getState().clearSelection();
      return;
    case 'folder':
      try {
        await store.deleteFolder(request.folder.id);
        if (useUiStore.getState().activeFolderId === request.folder.id) ui.setActiveFolderId(null);
      } catch (error) {
        console.error('Failed to delete folder:', error);
        notify(`Failed to delete folder: ${errorText(error)}`, 'error');
      }
      return;
    case 'connection':
      try {
        await store.deleteConnection(request.connection.id);
      } catch (error) {
        console.error('Failed to delete connection:', error);
        notify(`Failed to delete connection: ${errorText(error)}`, 'error');
      }
      return;
  }
}

/**
 * `requestDeletion` deletes at once or asks first; render `deletionDialog` somewhere in the screen.
 * `onDone` runs after a deletion that went ahead (not after a cancelled one).
 */
export function useDeletion(onDone?: (request: DeletionRequest) => void): {
  requestDeletion: (request: DeletionRequest) => void;
  deletionDialog: ReactNode;
} {
  const confirmFirst = useSettingsStore((s) => s.settings?.confirm_before_delete ?? true);
  const [pending, setPending] = useState<DeletionRequest | null>(null);
  // Kept while the dialog plays its leave animation, so its texts do not vanish first.
  const [shown, setShown] = useState<DeletionRequest | null>(null);

  const run = (request: DeletionRequest) => {
    void runDeletion(request).then(() => onDone?.(request));
  };

  const requestDeletion = (request: DeletionRequest) => {
    if (!confirmFirst) {
      run(request);
      return;
    }
    setPending(request);
    setShown(request);
  };

  const texts = shown ? deletionTexts(shown) : { title: '', message: '' };
  const deletionDialog = (
    <ConfirmDialog
      open={pending !== null}
      title={texts.title}
      message={texts.message}
      confirmLabel="Delete"
      onConfirm={() => {
        const request = pending;
        setPending(null);
        if (request) run(request);
      }}
      onCancel={() => setPending(null)}
    />
  );
  return { requestDeletion, deletionDialog };
}
