// The row above the grid: heading and "New Connection", the filter menus, folder and selection
// actions, import/export and the way to the settings.
import type { ReactNode } from 'react';
import { Button } from '../../components/Button';
import { Menu, MenuItem } from '../../components/Menu';
import { Select } from '../../components/Select';
import { orderedTags, useConnectionsStore } from '../../stores/connections-store';
import { useUiStore } from '../../stores/ui-store';
import {
  ArrowUpDownIcon,
  ChevronDownIcon,
  FilterIcon,
  FolderInputIcon,
  FolderPlusIcon,
  PlusIcon,
  SettingsIcon,
  TagIcon,
} from './home-icons';
import { ENGINES, ENVIRONMENT_FILTER_OPTIONS } from './home-model';

/** A toolbar menu: the shared menu with the toolbar's button and popup look. */
function ToolbarMenu({
  label,
  button,
  active,
  children,
}: {
  label: string;
  button: (open: boolean) => ReactNode;
  active?: boolean;
  children: (close: () => void) => ReactNode;
}) {
  return (
    <Menu
      label={label}
      className="kv-menu-anchor"
      trigger={button}
      triggerClassName={(open) => `kv-tool${active ? ' kv-tool--active' : ''}${open ? ' kv-tool--open' : ''}`}
      popupClassName="kv-menu kv-menu--toolbar"
    >
      {children}
    </Menu>
  );
}

function Badge({ count }: { count: number }) {
  return count > 0 ? <span className="kv-tool__badge">{count}</span> : null;
}

function TagFilterMenu() {
  const tags = useConnectionsStore((s) => s.tags);
  const tagOrder = useConnectionsStore((s) => s.tagOrder);
  const activeTagIds = useUiStore((s) => s.activeTagIds);
  const ordered = orderedTags(tags, tagOrder);
  return (
    <ToolbarMenu
      label="Tag filter"
      active={activeTagIds.length > 0}
      button={() => (
        <>
          <TagIcon size={14} />
          <span>Tags</span>
          <Badge count={activeTagIds.length} />
          <ChevronDownIcon size={12} />
        </>
      )}
    >
      {(close) =>
        ordered.length === 0 ? (
          <div className="kv-menu__empty">
            <span>No tags yet</span>
            <button
              type="button"
              className="kv-link"
              onClick={() => {
                close();
                useUiStore.getState().openSettings();
              }}
            >
              Create in Settings
            </button>
          </div>
        ) : (
          <>
            {ordered.map((tag) => (
              <label key={tag.id} className="kv-menu__check">
                <input
                  type="checkbox"
                  checked={activeTagIds.includes(tag.id)}
                  onChange={() => useUiStore.getState().toggleTag(tag.id)}
                />
                <span className="kv-dot" style={{ background: tag.color }} />
                <span className="kv-menu__label">{tag.name}</span>
              </label>
            ))}
            <div className="kv-menu__separator" role="separator" />
            <MenuItem
              onSelect={() => {
                close();
                useUiStore.getState().openSettings();
              }}
            >
              Manage tags
            </MenuItem>
          </>
        )
      }
    </ToolbarMenu>
  );
}

function FiltersMenu() {
  const activeDbTypes = useUiStore((s) => s.activeDbTypes);
  const activeEnvironment = useUiStore((s) => s.activeEnvironment);
  const count = activeDbTypes.length + ((activeEnvironment ?? '') !== '' ? 1 : 0);
  return (
    <ToolbarMenu
      label="Filters"
      active={count > 0}
      button={() => (
        <>
          <FilterIcon size={14} />
          <span>Filters</span>
          <Badge count={count} />
          <ChevronDownIcon size={12} />
        </>
      )}
    >
      {(close) => (
        <>
          {ENGINES.map((engine) => (
            <label key={engine.id} className="kv-menu__check">
              <input
                type="checkbox"
                checked={activeDbTypes.includes(engine.id)}
                onChange={() => useUiStore.getState().toggleDbType(engine.id)}
              />
              <span className="kv-menu__label">{engine.label}</span>
            </label>
          ))}
          <div className="kv-menu__field">
            <span className="kv-menu__caption">Environment</span>
            <Select
              label="Environment filter"
              value={activeEnvironment ?? ''}
              options={ENVIRONMENT_FILTER_OPTIONS}
              onChange={(value) => useUiStore.getState().setEnvironment(value === '' ? null : value)}
            />
          </div>
          <div className="kv-menu__separator" role="separator" />
          <MenuItem
            onSelect={() => {
              useUiStore.getState().clearFilters();
              close();
            }}
          >
            Clear all
          </MenuItem>
        </>
      )}
    </ToolbarMenu>
  );
}

export interface HomeToolbarProps {
  onNewFolder: () => void;
  onMove: () => void;
  onSelectAll: () => void;
  onDeleteSelection: () => void;
  onImport: () => void;
  onExport: () => void;
}

export function HomeToolbar({
  onNewFolder,
  onMove,
  onSelectAll,
  onDeleteSelection,
  onImport,
  onExport,
}: HomeToolbarProps) {
  const selectedCount = useUiStore((s) => s.selectedItemIds.length);
  const setActiveView = useUiStore((s) => s.setActiveView);
  const openSettings = useUiStore((s) => s.openSettings);

  return (
    <div className="kv-toolbar">
      <div className="kv-toolbar__row">
        <h1 className="kv-toolbar__heading">Saved Connections</h1>
        <Button onClick={() => setActiveView('new-connection')}>
          <PlusIcon size={14} />
          New Connection
        </Button>
      </div>
      <div className="kv-toolbar__row">
        <div className="kv-toolbar__group">
          <TagFilterMenu />
          <FiltersMenu />
          <button type="button" className="kv-tool" onClick={onNewFolder}>
            <FolderPlusIcon size={14} />
            <span>New Folder</span>
          </button>
          {selectedCount > 0 && (
            <>
              <button type="button" className="kv-tool" onClick={onMove}>
                <FolderInputIcon size={14} />
                <span>Move to folder</span>
              </button>
              <ToolbarMenu label="Selection" active button={() => <span>{`${selectedCount} selected`}</span>}>
                {(close) => (
                  <>
                    <MenuItem
                      onSelect={() => {
                        onSelectAll();
                        close();
                      }}
                    >
                      Select All
                    </MenuItem>
                    <MenuItem
                      onSelect={() => {
                        useUiStore.getState().clearSelection();
                        close();
                      }}
                    >
                      Clear Selection
                    </MenuItem>
                    <div className="kv-menu__separator" role="separator" />
                    <MenuItem
                      danger
                      onSelect={() => {
                        close();
                        onDeleteSelection();
                      }}
                    >
                      {`Delete (${selectedCount})`}
                    </MenuItem>
                  </>
                )}
              </ToolbarMenu>
            </>
          )}
        </div>
        <div className="kv-toolbar__group">
          <ToolbarMenu
            label="Import / Export"
            button={() => (
              <>
                <ArrowUpDownIcon size={14} />
                <span>Import / Export</span>
                <ChevronDownIcon size={12} />
              </>
            )}
          >
            {(close) => (
              <>
                <MenuItem
                  onSelect={() => {
                    close();
                    onImport();
                  }}
                >
                  Import Connections
                </MenuItem>
                <MenuItem
                  onSelect={() => {
                    close();
                    onExport();
                  }}
                >
                  Export Connections
                </MenuItem>
              </>
            )}
          </ToolbarMenu>
          <button type="button" className="kv-tool" onClick={openSettings}>
            <SettingsIcon size={14} />
            <span>Settings</span>
          </button>
        </div>
      </div>
    </div>
  );
}
