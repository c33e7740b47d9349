// Moving the selected connections and folders into one folder, or to the top level.
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import { errorText, type Folder } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { useUiStore } from '../../stores/ui-store';
import { folderSubtreeIds } from '../../lib/folders';
import { CheckIcon, FolderIcon } from './dialog-icons';
import './dialogs.css';

export interface MoveToFolderDialogProps {
  open: boolean;
  onClose: () => void;
  /** The selected connection and folder ids. */
  selectedIds: readonly string[];
  folders: readonly Folder[];
}

export function itemCountText(count: number): string {
  return `${count} item${count === 1 ? '' : 's'}`;
}

/** Folders a selection may move into: a selected folder can go neither into itself nor below itself. */
export function moveTargets(folders: readonly Folder[], selectedIds: readonly string[]): Folder[] {
  const excluded = new Set<string>();
  for (const id of selectedIds) {
    if (folders.some((f) => f.id === id)) for (const sub of folderSubtreeIds(folders, id)) excluded.add(sub);
  }
  return folders.filter((f) => !excluded.has(f.id));
}

// No choice yet; null is the top level.
const NONE = Symbol('none');

export function MoveToFolderDialog({ open, onClose, selectedIds, folders }: MoveToFolderDialogProps) {
  const [choice, setChoice] = useState<string | null | typeof NONE>(NONE);
  const [wasOpen, setWasOpen] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setChoice(NONE);
  }
  const targets = moveTargets(folders, selectedIds);
  const title = `Move ${itemCountText(selectedIds.length)} to folder`;

  const move = async () => {
    if (choice === NONE) return;
    try {
      await useConnectionsStore.getState().moveSelectionToFolder([...selectedIds], choice);
    } catch (error) {
      console.error('Failed to move selection:', error);
      notify(`Failed to move selection: ${errorText(error)}`, 'error');
    }
    useUiStore.getState().clearSelection();
    onClose();
  };

  const entry = (id: string | null, label: string) => {
    const chosen = choice === id;
    return (
      <li key={id ?? '(root)'}>
        <button
          type="button"
          className={`kv-move__item${chosen ? ' kv-move__item--on' : ''}`}
          aria-pressed={chosen}
          onClick={() => setChoice(id)}
        >
          <FolderIcon size={14} />
          <span className="kv-move__name">{label}</span>
          {chosen && <CheckIcon size={14} />}
        </button>
      </li>
    );
  };

  return (
    <Modal open={open} onClose={onClose} className="kv-dialog" label={title}>
      <h2 className="kv-dialog__title">{title}</h2>
      <ul className="kv-move__list" aria-label="Folders">
        {entry(null, 'Root (no folder)')}
        {targets.map((f) => entry(f.id, f.name))}
      </ul>
      <div className="kv-dialog__actions">
        <Button variant="ghost" onClick={onClose}>
          Cancel
        </Button>
        <Button onClick={() => void move()} disabled={choice === NONE}>
          Move
        </Button>
      </div>
    </Modal>
  );
}
