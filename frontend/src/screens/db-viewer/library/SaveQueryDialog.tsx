import { useState } from 'react';
import { Button } from '../../../components/Button';
import { ModalDialog } from '../../../components/ModalDialog';
import { errorText } from '../../../ipc';
import { useQueryLibraryStore } from '../../../stores/query-library-store';

export interface SaveQueryDialogProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  queryText: string;
}

export function SaveQueryDialog({ open, onClose, connectionId, queryText }: SaveQueryDialogProps) {
  const [name, setName] = useState('');
  const [folder, setFolder] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const cancel = () => {
    setName('');
    setFolder('');
    setError(null);
    onClose();
  };

  const save = async () => {
    const trimmed = name.trim();
    if (trimmed === '') {
      setError('Name is required');
      return;
    }
    setSaving(true);
    try {
      await useQueryLibraryStore.getState().saveCurrentQuery(connectionId, trimmed, queryText, folder.trim());
      setName('');
      setFolder('');
      setError(null);
      onClose();
    } catch (reason) {
      // The backend's text as it came: a rejection is that text, not an Error.
      setError(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      onClose={cancel}
      title="Save Query"
      description="Save the current query for later use."
      onSubmit={() => void save()}
      actions={
        <>
          <Button variant="secondary" onClick={cancel}>
            Cancel
          </Button>
          <Button type="submit" disabled={saving}>
            {saving ? 'Saving...' : 'Save'}
          </Button>
        </>
      }
    >
      <label className="kv-vfield">
        <span className="kv-vfield__label">Name</span>
        <input
          className="kv-input"
          placeholder="Query name"
          aria-label="Query name"
          value={name}
          autoFocus
          onChange={(event) => {
            setName(event.target.value);
            setError(null);
          }}
        />
      </label>
      <label className="kv-vfield">
        <span className="kv-vfield__label">Folder (optional)</span>
        <input
          className="kv-input"
          placeholder="Folder"
          aria-label="Folder"
          value={folder}
          onChange={(event) => setFolder(event.target.value)}
        />
      </label>
      {error && <p className="kv-vfield__error">{error}</p>}
    </ModalDialog>
  );
}
