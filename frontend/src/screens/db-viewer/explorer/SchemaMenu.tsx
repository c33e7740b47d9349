// Beside the schema chooser: create, rename and drop schemas. These run at once (they are not
// staged); dropping a schema that holds relations asks for its name before CASCADE.
import { useState } from 'react';
import { Button } from '../../../components/Button';
import { Menu, MenuItem } from '../../../components/Menu';
import { ModalDialog } from '../../../components/ModalDialog';
import { TextInput } from '../../../components/TextInput';
import { createSchema, dropSchema, errorText, getObjectDependencies, renameSchema } from '../../../ipc';
import type { ObjectDependency } from '../../../ipc';
import { pickDefaultSchema, useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { DependenciesDialog } from '../objects/DependenciesDialog';
import { ChevronDownIcon, PlusIcon } from '../viewer-icons';

export interface SchemaMenuProps {
  connectionId: string;
  /** The current schema; null when none is chosen. */
  schema: string | null;
  /** Re-reads the explorer's lists. */
  onRefresh: () => void;
}

type Dialog = null | 'create' | 'rename' | 'drop';

export function SchemaMenu({ connectionId, schema, onRefresh }: SchemaMenuProps) {
  const [dialog, setDialog] = useState<Dialog>(null);
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [dependencies, setDependencies] = useState<ObjectDependency[]>([]);
  const [busy, setBusy] = useState(false);

  const open = (which: Dialog) => {
    setName('');
    setError(null);
    setDialog(which);
  };
  const end = () => {
    setDialog(null);
    setName('');
    setError(null);
    setDependencies([]);
  };

  // The server has the last word; its refusal stays in the dialog.
  const run = async (action: () => Promise<unknown>, after: () => void) => {
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      await action();
      after();
      end();
      onRefresh();
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const create = () =>
    void run(
      () => createSchema(connectionId, name),
      () => {},
    );
  const rename = () => {
    if (schema === null) return;
    const next = name;
    // The explorer follows the schema to its new name.
    void run(
      () => renameSchema(connectionId, schema, next),
      () => useViewerTreeStore.getState().setCurrentSchema(next),
    );
  };
  const drop = () => {
    if (schema === null) return;
    const cascade = dependencies.length > 0;
    if (cascade && name !== schema) {
      setError('Name does not match');
      return;
    }
    void run(
      () => dropSchema(connectionId, schema, cascade),
      () => {
        const tree = useViewerTreeStore.getState();
        tree.setCurrentSchema(pickDefaultSchema(tree.schemas.filter((s) => s !== schema)));
      },
    );
  };
  const askDrop = async () => {
    if (schema === null) return;
    try {
      const found = await getObjectDependencies(connectionId, schema, 'schema', schema);
      setDependencies(found);
      open('drop');
    } catch {
      // Refused (another engine) or failed: nothing opens.
    }
  };

  const errorLine = error !== null && (
    <p className="kv-schema-menu__error" role="alert">
      {error}
    </p>
  );
  const actions = (label: string, disabled = false) => (
    <>
      <Button variant="ghost" onClick={end}>
        Cancel
      </Button>
      <Button type="submit" variant="primary" disabled={busy || disabled}>
        {label}
      </Button>
    </>
  );

  return (
    <div className="kv-schema-menu">
      <button
        type="button"
        className="kv-vbtn"
        aria-label="New schema"
        data-tooltip="New schema"
        onClick={() => open('create')}
      >
        <PlusIcon size={14} />
      </button>
      {schema !== null && (
        <Menu
          label={`Schema ${schema}`}
          triggerLabel="Schema menu"
          tooltip="Schema menu"
          trigger={() => <ChevronDownIcon size={14} />}
          triggerClassName={(isOpen) => `kv-vbtn${isOpen ? ' kv-vbtn--on' : ''}`}
          className="kv-menu-anchor"
          popupClassName="kv-menu kv-schema-menu__popup"
          closeOnEscape
        >
          {(close) => (
            <>
              <MenuItem
                onSelect={() => {
                  close();
                  open('rename');
                }}
              >
                Rename
              </MenuItem>
              <MenuItem
                danger
                onSelect={() => {
                  close();
                  void askDrop();
                }}
              >
                Drop
              </MenuItem>
            </>
          )}
        </Menu>
      )}

      <ModalDialog
        open={dialog === 'create'}
        onClose={end}
        title="New Schema"
        description="Create a new schema in the current database."
        onSubmit={create}
        actions={actions('Create')}
      >
        <TextInput autoFocus aria-label="Schema name" placeholder="Schema name" value={name} onChange={setName} />
        {errorLine}
      </ModalDialog>

      <ModalDialog
        open={dialog === 'rename'}
        onClose={end}
        title={`Rename ${schema ?? ''}`}
        description="Enter the new name for this schema."
        onSubmit={rename}
        actions={actions('Rename')}
      >
        <TextInput autoFocus aria-label="New name" placeholder="New name" value={name} onChange={setName} />
        {errorLine}
      </ModalDialog>

      <DependenciesDialog open={dialog === 'drop'} dependencies={dependencies} onProceed={() => {}} onCancel={end} />
      <ModalDialog
        open={dialog === 'drop'}
        onClose={end}
        title={`Drop Schema: ${schema ?? ''}`}
        className="kv-schema-drop"
        description={
          dependencies.length > 0
            ? 'Type the schema name to confirm the CASCADE drop.'
            : 'No dependencies — drop this empty schema?'
        }
        onSubmit={drop}
        actions={actions('Drop Schema')}
      >
        {dependencies.length > 0 && (
          <TextInput
            autoFocus
            aria-label="Type the schema name"
            placeholder="Type the schema name"
            value={name}
            onChange={(text) => {
              setName(text);
              setError(null);
            }}
          />
        )}
        {errorLine}
      </ModalDialog>
    </div>
  );
}
