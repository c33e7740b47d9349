// Creating and editing a folder: a name and its tags.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import { TextInput } from '../../components/TextInput';
import { errorText, type Folder, type Tag } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { FolderIcon } from './dialog-icons';
import { TagPicker } from './TagPicker';
import './dialogs.css';

export const EMPTY_NAME_TEXT = 'Name must not be empty';

// The field is focused a moment after opening, once the enter animation has placed the panel.
const FOCUS_DELAY_MS = 50;

function toggled(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
}

interface FolderFormProps {
  title: string;
  open: boolean;
  onClose: () => void;
  confirmLabel: string;
  /** Shown above the field: where the folder goes. */
  location?: string | null;
  name: string;
  onNameChange: (name: string) => void;
  tags: readonly Tag[];
  tagIds: string[];
  onTagIdsChange: (ids: string[]) => void;
  /** Called with the trimmed, non-empty name. */
  onSubmit: (name: string) => void;
}

function FolderForm(props: FolderFormProps) {
  const { open, name, tags, tagIds } = props;
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  const submit = () => {
    const trimmed = name.trim();
    if (trimmed === '') {
      notify(EMPTY_NAME_TEXT, 'error');
      return;
    }
    props.onSubmit(trimmed);
  };

  return (
    <Modal open={open} onClose={props.onClose} className="kv-dialog" label={props.title}>
      <h2 className="kv-dialog__title">{props.title}</h2>
      {props.location && (
        <p className="kv-dialog__location">
          <FolderIcon size={14} />
          <span>{props.location}</span>
        </p>
      )}
      <TextInput
        ref={inputRef}
        value={name}
        onChange={props.onNameChange}
        placeholder="Folder name"
        aria-label="Folder name"
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            submit();
          }
        }}
      />
      {tags.length > 0 && (
        <TagPicker tags={tags} selectedIds={tagIds} onToggle={(id) => props.onTagIdsChange(toggled(tagIds, id))} />
      )}
      <div className="kv-dialog__actions">
        <Button variant="ghost" onClick={props.onClose}>
          Cancel
        </Button>
        <Button onClick={submit}>{props.confirmLabel}</Button>
      </div>
    </Modal>
  );
}

export interface NewFolderDialogProps {
  open: boolean;
  onClose: () => void;
  /** The folder the new one goes into; null at the top level. */
  activeFolder: Folder | null;
  /** The tags to offer, in the user's tag order. */
  tags: readonly Tag[];
}

export function NewFolderDialog({ open, onClose, activeFolder, tags }: NewFolderDialogProps) {
  const [name, setName] = useState('');
  const [tagIds, setTagIds] = useState<string[]>([]);
  const [wasOpen, setWasOpen] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setName('');
      setTagIds([]);
    }
  }

  const create = async (trimmed: string) => {
    try {
      await useConnectionsStore
        .getState()
        .createFolder({ name: trimmed, parent_id: activeFolder?.id ?? null, tag_ids: tagIds });
    } catch (error) {
      console.error('Failed to create folder:', error);
      notify(`Failed to create folder: ${errorText(error)}`, 'error');
    }
    onClose();
  };

  return (
    <FolderForm
      title="New Folder"
      open={open}
      onClose={onClose}
      confirmLabel="Create"
      location={activeFolder?.name ?? null}
      name={name}
      onNameChange={setName}
      tags={tags}
      tagIds={tagIds}
      onTagIdsChange={setTagIds}
      onSubmit={(trimmed) => void create(trimmed)}
    />
  );
}

export interface EditFolderDialogProps {
  open: boolean;
  onClose: () => void;
  /** The folder being edited; the dialog shows nothing useful without one. */
  folder: Folder | null;
  tags: readonly Tag[];
}

export function EditFolderDialog({ open, onClose, folder, tags }: EditFolderDialogProps) {
  const [name, setName] = useState('');
  const [tagIds, setTagIds] = useState<string[]>([]);
  const [openedFor, setOpenedFor] = useState<string | null>(null);
  const key = open && folder ? folder.id : null;
  if (key !== openedFor) {
    setOpenedFor(key);
    if (key !== null && folder) {
      setName(folder.name);
      setTagIds([...(folder.tag_ids ?? [])]);
    }
  }

  const save = async (trimmed: string) => {
    if (!folder) return;
    try {
      await useConnectionsStore
        .getState()
        .updateFolder(folder.id, { name: trimmed, parent_id: folder.parent_id ?? null, tag_ids: tagIds });
    } catch (error) {
      console.error('Failed to update folder:', error);
      notify(`Failed to update folder: ${errorText(error)}`, 'error');
    }
    onClose();
  };

  return (
    <FolderForm
      title="Edit Folder"
      open={open && folder !== null}
      onClose={onClose}
      confirmLabel="Save"
      name={name}
      onNameChange={setName}
      tags={tags}
      tagIds={tagIds}
      onTagIdsChange={setTagIds}
      onSubmit={(trimmed) => void save(trimmed)}
    />
  );
}
