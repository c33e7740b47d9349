// The tab bar over the active tab's content: table, query, object and object form tabs.
import { useEffect, useState, type ReactNode } from 'react';
import { CloseIcon, ListIcon, PencilIcon, QueryIcon, TableIcon, ViewIcon } from './viewer-icons';
import { useConnectionsStore } from '../../stores/connections-store';
import { useQueryTabsStore } from '../../stores/query-tabs-store';
import { useSettingsStore } from '../../stores/settings-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';
import { QueryTab, type ResultsPaneState } from './query/QueryTab';
import { ObjectDetails } from './objects/ObjectDetails';
import { ObjectKindIcon } from './objects/object-icons';
import { isObjectKindId } from './objects/object-kinds';
import { clearEnumCache, TableTab } from './table-data/TableTab';
import { PendingChangesPanel } from './changes/PendingChangesPanel';
import { ObjectEditorTab } from './object-editor/ObjectEditorTab';
import { usePendingChangesStore } from '../../stores/pending-changes-store';
import './objects/objects.css';
import './table-data/table-data.css';

export const NO_TAB_TEXTS: Readonly<Record<string, string>> = {
  queries: 'Open a new query tab or run a query from the history',
  objects: 'Open an object from the list, or open a new query tab',
};
const DEFAULT_NO_TAB = 'Select a table from the tree to browse its data, or open a new query tab';

export function noTabText(view: string): string {
  return NO_TAB_TEXTS[view] ?? DEFAULT_NO_TAB;
}

function TabStrip() {
  const tabs = useQueryTabsStore((s) => s.tabs);
  const activeTabId = useQueryTabsStore((s) => s.activeTabId);
  const tables = useViewerTreeStore((s) => s.tables);
  const { setActiveTab, closeTab, openQueryTab } = useQueryTabsStore.getState();
  // A tab dragged sideways by more than 4 px and dropped on another tab takes that tab's place.
  const startDrag = (event: React.MouseEvent, from: number) => {
    if (event.button !== 0) return;
    const x0 = event.clientX;
    let dragging = false;
    const move = (e: MouseEvent) => {
      if (Math.abs(e.clientX - x0) > 4) dragging = true;
    };
    const up = (e: MouseEvent) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      if (!dragging) return;
      const over = document.elementFromPoint(e.clientX, e.clientY)?.closest('[data-tab-index]');
      const to = Number(over?.getAttribute('data-tab-index') ?? -1);
      if (to >= 0) useQueryTabsStore.getState().reorderTab(from, to);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  return (
    <div className="kv-tabstrip">
      <div className="kv-tabstrip__tabs" role="tablist" aria-label="Tabs">
        {tabs.map((tab, index) => {
          const isView = tables.some((t) => t.schema === tab.schema && t.name === tab.table && t.table_type === 'VIEW');
          let icon = <TableIcon size={13} data-testid="tab-icon-table" />;
          if (tab.tabType === 'query') icon = <QueryIcon size={13} data-testid="tab-icon-query" />;
          else if (tab.tabType === 'objectForm')
            icon = (
              <PencilIcon size={13} data-testid={`tab-icon-form-${tab.form?.mode === 'create' ? 'create' : 'edit'}`} />
            );
          else if (tab.tabType === 'table' && isView) icon = <ViewIcon size={13} data-testid="tab-icon-view" />;
          else if (tab.tabType === 'object' && tab.objectType !== undefined && isObjectKindId(tab.objectType))
            icon = (
              <ObjectKindIcon
                kind={tab.objectType}
                size={13}
                role="img"
                aria-hidden={false}
                aria-label={`object icon: ${tab.objectType}`}
              />
            );
          const active = tab.id === activeTabId;
          return (
            <div
              key={tab.id}
              role="tab"
              aria-selected={active}
              tabIndex={active ? 0 : -1}
              className={`kv-tab${active ? ' kv-tab--active' : ''}`}
              data-tab-index={index}
              onMouseDown={(event) => startDrag(event, index)}
              onClick={() => setActiveTab(tab.id)}
            >
              {icon}
              <span className="kv-tab__label">{tab.table}</span>
              <button
                type="button"
                className="kv-vbtn kv-vbtn--tiny"
                aria-label={`Close ${tab.table}`}
                onClick={(event) => {
                  event.stopPropagation();
                  closeTab(tab.id);
                }}
              >
                <CloseIcon size={11} />
              </button>
            </div>
          );
        })}
      </div>
      <button type="button" className="kv-tabstrip__new" aria-label="New query tab" onClick={openQueryTab}>
        <QueryIcon size={13} /> Query
      </button>
      <ChangesButton />
    </div>
  );
}

/** Opens and closes the Pending Changes panel; amber with the pending count while anything waits. */
function ChangesButton() {
  const count = usePendingChangesStore((s) => s.changesQueue.filter((c) => c.status === 'pending').length);
  const empty = usePendingChangesStore((s) => s.changesQueue.length === 0);
  const expanded = usePendingChangesStore((s) => s.changesPanelExpanded);
  let cls = 'kv-tabstrip__changes';
  if (count > 0) cls += ' kv-tabstrip__changes--pending';
  if (expanded && !empty) cls += ' kv-tabstrip__changes--on';
  return (
    <button
      type="button"
      className={cls}
      aria-label="Changes queue"
      aria-expanded={!empty && expanded}
      aria-disabled={empty}
      data-tooltip="Changes queue"
      // The panel closes on a press outside it; this button toggles it instead.
      onMouseDown={(event) => event.stopPropagation()}
      onClick={() => {
        if (!empty) usePendingChangesStore.getState().toggleChangesPanel();
      }}
    >
      <ListIcon size={13} />
      {count > 0 && <span className="kv-tabstrip__count">{count}</span>}
    </button>
  );
}

/** After a commit: the active table tab loads its page again. */
function reloadActiveTableTab(): void {
  const s = useQueryTabsStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  if (tab && tab.tabType === 'table') s.setPage(tab.id, tab.page);
}

export interface TabAreaProps {
  view: string;
  pane: ResultsPaneState;
  connectionId: string;
  /** The export menu of a table tab's toolbar, given the tab. */
  tableExportSlot?: (tabId: string) => ReactNode;
}

export function TabArea({ view, pane, connectionId, tableExportSlot }: TabAreaProps) {
  const active = useQueryTabsStore((s) => s.tabs.find((t) => t.id === s.activeTabId) ?? null);
  const engine = useConnectionsStore((s) => s.connections.find((c) => c.id === connectionId)?.db_type ?? 'postgresql');
  const tables = useViewerTreeStore((s) => s.tables);
  const settingRate = useSettingsStore((s) => s.settings?.table_refresh_rate ?? 0);
  // The auto-refresh choice stays while table tabs follow one another, and starts again from the
  // setting once another kind of tab (or none) was shown.
  const [refreshRate, setRefreshRate] = useState(settingRate);
  const onTableTab = active?.tabType === 'table';
  if (!onTableTab && refreshRate !== settingRate) setRefreshRate(settingRate);
  useEffect(() => () => clearEnumCache(), []);
  let content;
  if (active && active.tabType === 'table') {
    const isView = tables.some((t) => t.schema === active.schema && t.name === active.table && t.table_type === 'VIEW');
    content = (
      <TableTab
        key={active.id}
        tab={active}
        connectionId={connectionId}
        engine={engine}
        isView={isView}
        refreshRate={refreshRate}
        onRefreshRate={setRefreshRate}
        exportSlot={tableExportSlot?.(active.id)}
      />
    );
  } else if (active && active.tabType === 'query') {
    content = <QueryTab key={active.id} tab={active} pane={pane} />;
  } else if (active && active.tabType === 'object') {
    content = (
      <ObjectDetails
        // Role tabs share one page, so the privileges form keeps its values from role to role.
        key={active.objectType === 'roles' ? 'roles' : active.id}
        connectionId={connectionId}
        kind={active.objectType ?? ''}
        item={active.objectItem}
      />
    );
  } else if (active && active.tabType === 'objectForm') {
    content = <ObjectEditorTab key={active.id} connectionId={connectionId} tab={active} />;
  } else {
    content = (
      <div className="kv-no-tab">
        <QueryIcon size={28} className="kv-muted" />
        <p>{noTabText(view)}</p>
      </div>
    );
  }
  return (
    <div className="kv-tab-area">
      <TabStrip />
      <PendingChangesPanel onCommitted={reloadActiveTableTab} />
      <div className="kv-tab-area__content">{content}</div>
    </div>
  );
}
