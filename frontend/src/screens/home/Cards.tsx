// Folder and connection cards. Both are memoised and read only their own slice of the stores, so
// in a library of hundreds only the card whose data changed renders again.
import { memo, useRef, useState, type ReactNode, type PointerEvent as ReactPointerEvent } from 'react';
import { Menu, MenuItem } from '../../components/Menu';
import type { Folder, SavedConnection, Tag } from '../../ipc';
import { buildConnectionUri } from '../../lib/connection-uri';
import type { PresetId } from '../../lib/provider-presets';
import { useConnectionsStore } from '../../stores/connections-store';
import { useUiStore } from '../../stores/ui-store';
import { ProviderLogo } from '../connection-editor';
import {
  CheckIcon,
  ChevronDownIcon,
  ChevronRightIcon,
  CopyIcon,
  EllipsisVerticalIcon,
  FolderIcon,
  GripVerticalIcon,
  LinkIcon,
  PencilIcon,
  PulseIcon,
  QuestionIcon,
  SpinnerIcon,
  StarIcon,
  TrashIcon,
  WrenchIcon,
  XIcon,
} from './home-icons';
import { ENVIRONMENTS, engineLabel, hostLine, isKnownEngine } from './home-model';
import { useConnectionCheck } from './use-connection-check';

export function EngineIcon({ dbType, size = 20 }: { dbType: string; size?: number }) {
  if (!isKnownEngine(dbType)) return <QuestionIcon size={size} className="kv-home__unknown-engine" />;
  return <ProviderLogo id={dbType as PresetId} size={size} />;
}

export function TagChip({ tag, onClick }: { tag: Tag; onClick?: (tag: Tag) => void }) {
  const style = {
    color: tag.color,
    borderColor: tag.color,
    background: `color-mix(in srgb, ${tag.color} 8%, transparent)`,
  };
  if (!onClick) {
    return (
      <span className="kv-chip" style={style}>
        {tag.name}
      </span>
    );
  }
  return (
    <button
      type="button"
      className="kv-chip kv-chip--button"
      style={style}
      title={`Filter by ${tag.name}`}
      onClick={(event) => {
        event.stopPropagation();
        onClick(tag);
      }}
    >
      {tag.name}
    </button>
  );
}

export function EnvironmentBadge({ environment }: { environment: string }) {
  const known = ENVIRONMENTS[environment];
  return (
    <span className={`kv-env kv-env--${known?.tone ?? 'neutral'}`} data-testid="environment-badge">
      {known?.label ?? environment}
    </span>
  );
}

function tagsOf(ids: readonly string[] | null | undefined, tags: readonly Tag[]): Tag[] {
  const byId = new Map(tags.map((t) => [t.id, t]));
  return (ids ?? []).map((id) => byId.get(id)).filter((t): t is Tag => t !== undefined);
}

function SelectBox({ id, name, selected }: { id: string; name: string; selected: boolean }) {
  return (
    <input
      type="checkbox"
      className={`kv-card__select${selected ? ' kv-card__select--on' : ''}`}
      aria-label={`Select ${name}`}
      checked={selected}
      onClick={(event) => event.stopPropagation()}
      onChange={() => useUiStore.getState().toggleItemSelection(id)}
    />
  );
}

export interface FolderCardProps {
  folder: Folder;
  countText: string;
  tags: readonly Tag[];
  dropTarget: boolean;
}

export const FolderCard = memo(function FolderCard({ folder, countText, tags, dropTarget }: FolderCardProps) {
  const selected = useUiStore((s) => s.selectedItemIds.includes(folder.id));
  const chips = tagsOf(folder.tag_ids, tags);
  const open = () => {
    const ui = useUiStore.getState();
    if (ui.selectedItemIds.length > 0) ui.toggleItemSelection(folder.id);
    else ui.setActiveFolderId(folder.id);
  };
  return (
    <li className="kv-grid__item">
      <article
        aria-label={folder.name}
        data-kind="folder"
        data-drop-id={`folder-${folder.id}`}
        className={['kv-card', 'kv-card--folder', selected && 'kv-card--selected', dropTarget && 'kv-card--drop']
          .filter(Boolean)
          .join(' ')}
        tabIndex={0}
        onClick={open}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && event.target === event.currentTarget) open();
        }}
      >
        <SelectBox id={folder.id} name={folder.name} selected={selected} />
        <div className="kv-card__head">
          <span className={`kv-card__folder-icon${selected ? ' kv-card__folder-icon--on' : ''}`}>
            <FolderIcon size={20} />
          </span>
          <div className="kv-card__titles">
            <span className="kv-card__name" title={folder.name}>
              {folder.name}
            </span>
            <span className="kv-card__meta">{countText}</span>
          </div>
        </div>
        {chips.length > 0 && (
          <div className="kv-card__tags">
            {chips.map((t) => (
              <TagChip key={t.id} tag={t} />
            ))}
          </div>
        )}
      </article>
    </li>
  );
});

async function copyUrl(connection: SavedConnection, withPassword: boolean): Promise<void> {
  let password: string | null = null;
  if (withPassword) {
    try {
      password = await useConnectionsStore.getState().getConnectionPassword(connection.id);
    } catch {
      password = null;
    }
  }
  const uri = buildConnectionUri(connection, password);
  try {
    await navigator.clipboard.writeText(uri);
  } catch {
    // A refused clipboard leaves nothing to undo and nothing the user can fix here.
  }
}

interface ActionsMenuProps {
  connection: SavedConnection;
  check: Check;
  onClose: () => void;
  onEdit: (connection: SavedConnection) => void;
  onDelete: (connection: SavedConnection) => void;
}

type Check = ReturnType<typeof useConnectionCheck>;

function TestEntry({ check: { state, info, check } }: { check: Check }) {
  let icon = <PulseIcon size={14} />;
  let label = 'Test connection';
  if (state === 'checking') {
    icon = <SpinnerIcon size={14} />;
    label = 'Testing…';
  } else if (state === 'online') {
    icon = <CheckIcon size={14} />;
    label = info ? `Online · ${info}` : 'Online';
  } else if (state === 'offline') {
    icon = <XIcon size={14} />;
    label = info;
  }
  return (
    <MenuItem
      icon={icon}
      className={`kv-menu__item--test kv-menu__item--${state}`}
      data-testid="quick-test"
      onSelect={check}
    >
      {label}
    </MenuItem>
  );
}

function ConnectionActions({ connection, check, onClose, onEdit, onDelete }: ActionsMenuProps) {
  const [manageOpen, setManageOpen] = useState(false);
  const item = (label: string, icon: ReactNode, action: () => void, danger = false) => (
    <MenuItem
      icon={icon}
      danger={danger}
      onSelect={() => {
        action();
        onClose();
      }}
    >
      {label}
    </MenuItem>
  );
  return (
    <>
      {item(
        connection.favorite ? 'Remove from favorites' : 'Add to favorites',
        <StarIcon size={14} filled={connection.favorite} className={connection.favorite ? 'kv-star--on' : undefined} />,
        () => {
          useConnectionsStore
            .getState()
            .toggleFavorite(connection.id)
            .catch(() => {});
        },
      )}
      <TestEntry check={check} />
      {item('Copy connection URL', <LinkIcon size={14} />, () => void copyUrl(connection, true))}
      {item('Copy connection URL (no password)', <CopyIcon size={14} />, () => void copyUrl(connection, false))}
      <MenuItem
        icon={<WrenchIcon size={14} />}
        aria-expanded={manageOpen}
        trailing={manageOpen ? <ChevronDownIcon size={14} /> : <ChevronRightIcon size={14} />}
        onSelect={() => setManageOpen((v) => !v)}
      >
        Manage
      </MenuItem>
      {manageOpen && (
        <div className="kv-menu__sub">
          {item('Edit…', <PencilIcon size={14} />, () => onEdit(connection))}
          {item('Duplicate', <CopyIcon size={14} />, () => {
            useConnectionsStore
              .getState()
              .duplicateConnection(connection.id)
              .catch((error: unknown) => console.error('Failed to duplicate connection:', error));
          })}
          {item('Delete…', <TrashIcon size={14} />, () => onDelete(connection), true)}
        </div>
      )}
    </>
  );
}

export interface ConnectionCardProps {
  connection: SavedConnection;
  tags: readonly Tag[];
  dragging: boolean;
  onOpen: (id: string) => void;
  onEdit: (connection: SavedConnection) => void;
  onDelete: (connection: SavedConnection) => void;
  onDragStart: (event: ReactPointerEvent, connectionId: string, card: HTMLElement) => void;
}

export const ConnectionCard = memo(function ConnectionCard({
  connection,
  tags,
  dragging,
  onOpen,
  onEdit,
  onDelete,
  onDragStart,
}: ConnectionCardProps) {
  const id = connection.id;
  const selected = useUiStore((s) => s.selectedItemIds.includes(id));
  const [menuOpen, setMenuOpen] = useState(false);
  const cardRef = useRef<HTMLElement>(null);
  const chips = tagsOf(connection.tag_ids, tags);
  // Per card, so a result outlives the menu for its few seconds.
  const check = useConnectionCheck(connection);

  const open = () => {
    const ui = useUiStore.getState();
    if (ui.selectedItemIds.length > 0) ui.toggleItemSelection(id);
    else onOpen(id);
  };

  return (
    <li className="kv-grid__item">
      <article
        ref={cardRef}
        aria-label={connection.name}
        data-kind="connection"
        data-connection-id={id}
        className={[
          'kv-card',
          'kv-card--connection',
          selected && 'kv-card--selected',
          menuOpen && 'kv-card--menu-open',
          dragging && 'kv-card--dragging',
        ]
          .filter(Boolean)
          .join(' ')}
        tabIndex={0}
        onClick={open}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && event.target === event.currentTarget) open();
        }}
      >
        <SelectBox id={id} name={connection.name} selected={selected} />
        <button
          type="button"
          className="kv-card__grip"
          aria-label="Drag to move connection"
          title="Drag to move connection"
          onClick={(event) => event.stopPropagation()}
          onPointerDown={(event) => {
            if (event.button !== 0 || !cardRef.current) return;
            event.stopPropagation();
            onDragStart(event, id, cardRef.current);
          }}
        >
          <GripVerticalIcon size={14} />
        </button>
        <div className="kv-card__head">
          <span className="kv-card__logo">
            <EngineIcon dbType={connection.db_type} />
          </span>
          <div className="kv-card__titles">
            <span className="kv-card__name" title={connection.name}>
              {connection.favorite && <StarIcon size={12} filled className="kv-star--on" />}
              {connection.name}
            </span>
            <span className="kv-card__meta">
              {engineLabel(connection.db_type)}
              {connection.environment ? <EnvironmentBadge environment={connection.environment} /> : null}
            </span>
          </div>
        </div>
        <span className="kv-card__host">{hostLine(connection)}</span>
        {chips.length > 0 && (
          <div className={`kv-card__tags${chips.length > 3 ? ' kv-card__tags--scroll' : ''}`} data-testid="tag-row">
            {chips.map((t) => (
              <TagChip key={t.id} tag={t} onClick={(tag) => useUiStore.getState().toggleTag(tag.id)} />
            ))}
          </div>
        )}
        <Menu
          label="Connection actions"
          className="kv-card__actions"
          trigger={() => <EllipsisVerticalIcon size={16} />}
          triggerClassName={() => 'kv-card__menu-button'}
          triggerLabel="Connection actions"
          popupClassName="kv-menu kv-menu--card"
          closeOnEscape
          isolateClicks
          onOpenChange={setMenuOpen}
        >
          {(close) => (
            <ConnectionActions
              connection={connection}
              check={check}
              onClose={close}
              onEdit={onEdit}
              onDelete={onDelete}
            />
          )}
        </Menu>
      </article>
    </li>
  );
});
