// The library of saved connections: search, filters, folders, cards and their dialogs.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import { errorText, type Folder, type ImportResult, type SavedConnection } from '../../ipc';
import { orderedTags, useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { useUiStore } from '../../stores/ui-store';
import { EditConnectionDialog } from '../connection-editor';
import { EditFolderDialog, MoveToFolderDialog, NewFolderDialog, useDeletion } from '../dialogs';
import { ConnectionGrid } from './ConnectionGrid';
import { ConnectionSearchBox } from './ConnectionSearchBox';
import { HomeToolbar } from './HomeToolbar';
import { selectAllIds, showsRecentStrip } from './home-model';
import { exportConnectionsToFile, importConnectionsFromFile } from './import-export';
import { RecentStrip } from './RecentStrip';
import { useCardDrag } from './use-card-drag';
import './home.css';

function SkippedRecordsDialog({ result, onClose }: { result: ImportResult | null; onClose: () => void }) {
  return (
    <Modal open={result !== null} onClose={onClose} className="kv-dialog" label="Skipped records">
      <h2 className="kv-dialog__title">Skipped records</h2>
      <ul className="kv-skipped">
        {(result?.skippedRecords ?? []).map((r) => (
          <li key={r.index}>
            <span className="kv-skipped__index">{`Record ${r.index + 1}`}</span>
            <span>{r.reason}</span>
          </li>
        ))}
      </ul>
      <div className="kv-dialog__actions">
        <Button onClick={onClose}>Close</Button>
      </div>
    </Modal>
  );
}

export function HomeScreen() {
  const folders = useConnectionsStore((s) => s.folders);
  const tags = useConnectionsStore((s) => s.tags);
  const tagOrder = useConnectionsStore((s) => s.tagOrder);
  const activeFolderId = useUiStore((s) => s.activeFolderId);
  const selectedItemIds = useUiStore((s) => s.selectedItemIds);
  const showRecent = useUiStore((s) => showsRecentStrip(folders, s));

  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [editingFolder, setEditingFolder] = useState<Folder | null>(null);
  const [moveOpen, setMoveOpen] = useState(false);
  const [editingConnection, setEditingConnection] = useState<SavedConnection | null>(null);
  const [lastImport, setLastImport] = useState<ImportResult | null>(null);
  const [skippedShown, setSkippedShown] = useState<ImportResult | null>(null);
  const { requestDeletion, deletionDialog } = useDeletion();
  // Cards get stable callbacks, so a render of the screen does not render every card again.
  const deletionRef = useRef(requestDeletion);
  useEffect(() => {
    deletionRef.current = requestDeletion;
  });

  // Back from the viewer the strip shows the connection just opened; at start-up `loadAll` loads
  // the list itself, so an empty library is not asked twice.
  useEffect(() => {
    const store = useConnectionsStore.getState();
    if (store.connections.length > 0 && !store.loading) void store.loadRecent();
  }, []);

  // A folder deleted elsewhere (or a stale default folder) sends the screen back to the top level,
  // once the library has loaded.
  const libraryLoaded = useConnectionsStore(
    (s) => !s.loading && s.error === null && (s.connections.length > 0 || s.folders.length > 0),
  );
  useEffect(() => {
    if (libraryLoaded && activeFolderId !== null && !folders.some((f) => f.id === activeFolderId)) {
      useUiStore.getState().setActiveFolderId(null);
    }
  }, [libraryLoaded, activeFolderId, folders]);

  const openConnection = useCallback((id: string) => {
    void useConnectionsStore.getState().recordRecent(id);
    const ui = useUiStore.getState();
    ui.setActiveConnectionId(id);
    ui.setActiveView('db-viewer');
  }, []);

  const onDrop = useCallback((connectionId: string, folderId: string) => {
    useConnectionsStore
      .getState()
      .moveConnection(connectionId, folderId)
      .catch((reason: unknown) => notify(`Failed to move connection: ${errorText(reason)}`, 'error'));
  }, []);
  const { draggingId, overFolderId, startDrag } = useCardDrag(onDrop);

  const onEditConnection = useCallback((c: SavedConnection) => setEditingConnection(c), []);
  const onDeleteConnection = useCallback(
    (c: SavedConnection) => deletionRef.current({ kind: 'connection', connection: c }),
    [],
  );
  const onDeleteFolder = useCallback((f: Folder) => deletionRef.current({ kind: 'folder', folder: f }), []);

  const selectAll = () => {
    const { connections, folders: all, tags: allTags } = useConnectionsStore.getState();
    const ui = useUiStore.getState();
    ui.selectAllItems(selectAllIds(connections, all, allTags, ui));
  };

  const runImport = async () => {
    const result = await importConnectionsFromFile();
    if (result) setLastImport(result.skipped > 0 ? result : null);
  };

  const activeFolder = folders.find((f) => f.id === activeFolderId) ?? null;
  const sortedTags = orderedTags(tags, tagOrder);

  return (
    <div className="kv-home">
      <div className="kv-home__column">
        <ConnectionSearchBox />
        <HomeToolbar
          onNewFolder={() => setNewFolderOpen(true)}
          onMove={() => setMoveOpen(true)}
          onSelectAll={selectAll}
          onDeleteSelection={() =>
            requestDeletion({ kind: 'selection', ids: [...useUiStore.getState().selectedItemIds] })
          }
          onImport={() => void runImport()}
          onExport={() => void exportConnectionsToFile()}
        />
        {lastImport && (
          <div className="kv-import-note" role="status">
            <span>{`${lastImport.skipped} record${lastImport.skipped === 1 ? ' was' : 's were'} skipped in the last import.`}</span>
            <button type="button" className="kv-link" onClick={() => setSkippedShown(lastImport)}>
              Show reasons
            </button>
            <button type="button" className="kv-link" onClick={() => setLastImport(null)}>
              Dismiss
            </button>
          </div>
        )}
        {showRecent && <RecentStrip onOpen={openConnection} />}
        <ConnectionGrid
          draggingId={draggingId}
          overFolderId={overFolderId}
          onOpen={openConnection}
          onEditConnection={onEditConnection}
          onDeleteConnection={onDeleteConnection}
          onEditFolder={setEditingFolder}
          onDeleteFolder={onDeleteFolder}
          onDragStart={startDrag}
        />
      </div>

      <NewFolderDialog
        open={newFolderOpen}
        onClose={() => setNewFolderOpen(false)}
        activeFolder={activeFolder}
        tags={sortedTags}
      />
      <EditFolderDialog
        open={editingFolder !== null}
        onClose={() => setEditingFolder(null)}
        folder={editingFolder}
        tags={sortedTags}
      />
      <MoveToFolderDialog
        open={moveOpen}
        onClose={() => setMoveOpen(false)}
        selectedIds={selectedItemIds}
        folders={folders}
      />
      <EditConnectionDialog
        connection={editingConnection}
        open={editingConnection !== null}
        onClose={() => setEditingConnection(null)}
      />
      <SkippedRecordsDialog result={skippedShown} onClose={() => setSkippedShown(null)} />
      {deletionDialog}
    </div>
  );
}
