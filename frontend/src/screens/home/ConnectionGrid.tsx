// The breadcrumb and the cards of the current folder (or of a search across all folders).
import { memo, useMemo, type PointerEvent as ReactPointerEvent } from 'react';
import type { Folder, SavedConnection } from '../../ipc';
import { folderAncestry, useConnectionsStore } from '../../stores/connections-store';
import { useUiStore } from '../../stores/ui-store';
import { useShallow } from 'zustand/react/shallow';
import { ConnectionCard, FolderCard } from './Cards';
import { ChevronRightIcon, HomeIcon, SearchIcon } from './home-icons';
import { folderCountText, gridContent } from './home-model';

export interface ConnectionGridProps {
  draggingId: string | null;
  overFolderId: string | null;
  onOpen: (id: string) => void;
  onEditConnection: (connection: SavedConnection) => void;
  onDeleteConnection: (connection: SavedConnection) => void;
  onEditFolder: (folder: Folder) => void;
  onDeleteFolder: (folder: Folder) => void;
  onDragStart: (event: ReactPointerEvent, connectionId: string, card: HTMLElement) => void;
}

function Breadcrumb({
  folders,
  current,
  searching,
  onEditFolder,
  onDeleteFolder,
}: {
  folders: readonly Folder[];
  current: string | null;
  searching: boolean;
  onEditFolder: (folder: Folder) => void;
  onDeleteFolder: (folder: Folder) => void;
}) {
  const go = (id: string | null) => {
    const ui = useUiStore.getState();
    ui.clearSelection();
    ui.setActiveFolderId(id);
  };
  if (searching) {
    return (
      <nav className="kv-crumbs" aria-label="Breadcrumb">
        <SearchIcon size={14} />
        <span className="kv-crumbs__current">Showing Search Results</span>
        <button
          type="button"
          className="kv-crumbs__clear"
          aria-label="Clear search"
          title="Clear search"
          onClick={() => useUiStore.getState().clearFilters()}
        >
          Clear
        </button>
      </nav>
    );
  }
  const chain = folderAncestry(folders, current);
  const folder = chain[chain.length - 1];
  return (
    <nav className="kv-crumbs" aria-label="Breadcrumb">
      <button type="button" className="kv-crumbs__entry" onClick={() => go(null)}>
        <HomeIcon size={14} />
        <span>All Connections</span>
      </button>
      {chain.map((f) => (
        <span key={f.id} className="kv-crumbs__step">
          <ChevronRightIcon size={12} className="kv-crumbs__sep" />
          <button type="button" className="kv-crumbs__entry" onClick={() => go(f.id)}>
            {f.name}
          </button>
        </span>
      ))}
      {folder && (
        <span className="kv-crumbs__actions">
          <button type="button" className="kv-crumbs__action" onClick={() => onEditFolder(folder)}>
            Edit
          </button>
          <button
            type="button"
            className="kv-crumbs__action kv-crumbs__action--danger"
            onClick={() => onDeleteFolder(folder)}
          >
            Delete
          </button>
        </span>
      )}
    </nav>
  );
}

export const ConnectionGrid = memo(function ConnectionGrid(props: ConnectionGridProps) {
  const connections = useConnectionsStore((s) => s.connections);
  const folders = useConnectionsStore((s) => s.folders);
  const tags = useConnectionsStore((s) => s.tags);
  const filters = useUiStore(
    useShallow((s) => ({
      searchQuery: s.searchQuery,
      activeFolderId: s.activeFolderId,
      activeTagIds: s.activeTagIds,
      activeDbTypes: s.activeDbTypes,
      activeEnvironment: s.activeEnvironment,
    })),
  );
  const content = useMemo(
    () => gridContent(connections, folders, tags, filters),
    [connections, folders, tags, filters],
  );
  const searching = filters.searchQuery.trim() !== '';

  return (
    <section className="kv-grid-section" aria-label="Library">
      <Breadcrumb
        folders={folders}
        current={content.current}
        searching={searching}
        onEditFolder={props.onEditFolder}
        onDeleteFolder={props.onDeleteFolder}
      />
      {content.emptyText !== null ? (
        <p className="kv-grid__empty">{content.emptyText}</p>
      ) : (
        <ul className="kv-grid" aria-label="Saved connections">
          {content.folders.map((folder) => (
            <FolderCard
              key={folder.id}
              folder={folder}
              countText={folderCountText(connections, folders, folder.id)}
              tags={tags}
              dropTarget={props.draggingId !== null && props.overFolderId === folder.id}
            />
          ))}
          {content.connections.map((c) => (
            <ConnectionCard
              key={c.id}
              connection={c}
              tags={tags}
              dragging={props.draggingId === c.id}
              onOpen={props.onOpen}
              onEdit={props.onEditConnection}
              onDelete={props.onDeleteConnection}
              onDragStart={props.onDragStart}
            />
          ))}
        </ul>
      )}
    </section>
  );
});
