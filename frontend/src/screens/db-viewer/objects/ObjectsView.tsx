// The "Objects" sidebar view: one kind of object of the current schema at a time, filtered here,
// each row opening its details tab and carrying its menu (Copy DDL, Dependencies).
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { DropdownSelect } from '../../../components/DropdownSelect';
import { FilterBox } from '../../../components/FilterBox';
import { VirtualList } from '../../../components/VirtualList';
import { errorText, getHypertables, getObjectDdl, getObjectDependencies } from '../../../ipc';
import type { ObjectDependency } from '../../../ipc';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { ScopeChoosers } from '../ScopeChoosers';
import { SearchToggle, useFilterToggle } from '../filter-toggle';
import { ChevronRightIcon, CloseIcon, PlusIcon, RefreshIcon, SearchIcon } from '../viewer-icons';
import { objectIdentity } from '../../../lib/object-requests';
import { DependenciesDialog } from './DependenciesDialog';
import { FORM_KINDS, openCreateForm, openEditForm, useDropFlow } from './designer-entries';
import { ObjectActionsMenu, type ObjectMenuItem } from './ObjectActionsMenu';
import { ObjectKindIcon } from './object-icons';
import {
  isObjectKindId,
  itemSchema,
  kindPlural,
  loadObjectKind,
  objectDisplayName,
  objectItemKey,
  objectKind,
  offeredKinds,
  type ObjectItem,
  type ObjectKindId,
} from './object-kinds';

/** A failed Copy DDL or Dependencies lookup: the server's text and the action to repeat. */
interface FailedAction {
  text: string;
  retry: () => void;
}

// A row's height before it is drawn and measured.
const ROW_HEIGHT = 24;
const rowHeight = () => ROW_HEIGHT;

function startKind(): ObjectKindId {
  const requested = useViewerTreeStore.getState().selectedObjectType;
  return requested !== null && isObjectKindId(requested) ? requested : 'functions';
}

async function writeClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // A refused clipboard write is not the lookup's failure; nothing else can be done here.
  }
}

export function ObjectsView({ connectionId }: { connectionId: string }) {
  const [kindId, setKindId] = useState<ObjectKindId>(startKind);
  const [items, setItems] = useState<ObjectItem[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState('');
  const search = useFilterToggle(setFilter);
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const [depsOpen, setDepsOpen] = useState(false);
  const [deps, setDeps] = useState<ObjectDependency[]>([]);
  const [failed, setFailed] = useState<FailedAction | null>(null);

  const currentSchema = useViewerTreeStore((s) => s.currentSchema);
  const selectedObjectType = useViewerTreeStore((s) => s.selectedObjectType);
  const hypertablesAvailable = useViewerTreeStore((s) => s.hypertablesAvailable) === true;
  const newestDdl = usePendingChangesStore((s) => {
    for (let i = s.changesQueue.length - 1; i >= 0; i -= 1) {
      const c = s.changesQueue[i];
      if (c && c.type === 'ddl' && c.status === 'committed') return c.id;
    }
    return null;
  });

  const kind = objectKind(kindId);
  // Only the newest load may fill the list: an older answer arriving late is dropped.
  const generation = useRef(0);
  const loadedSchema = useRef<{ kind: ObjectKindId; schema: string | null } | null>(null);
  const seenDdl = useRef(newestDdl);

  const load = useCallback(
    async (which: ObjectKindId) => {
      generation.current += 1;
      const mine = generation.current;
      const schema = useViewerTreeStore.getState().currentSchema;
      setLoading(true);
      setError(null);
      try {
        const loaded = await loadObjectKind(connectionId, which, schema);
        if (mine !== generation.current) return;
        setItems(loaded);
        loadedSchema.current = { kind: which, schema };
      } catch (reason) {
        if (mine !== generation.current) return;
        setItems(null);
        setError(errorText(reason));
      } finally {
        if (mine === generation.current) setLoading(false);
      }
    },
    [connectionId],
  );

  // First display, and every kind switch.
  useEffect(() => {
    // The load marks the list busy before it asks the backend.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load(kindId);
  }, [kindId, load]);

  // Another screen asks for a kind; the request is taken once.
  useEffect(() => {
    if (selectedObjectType === null) return;
    useViewerTreeStore.getState().setSelectedObjectType(null);
    if (isObjectKindId(selectedObjectType) && selectedObjectType !== kindId) switchKind(selectedObjectType);
    // switchKind only sets state
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedObjectType]);

  // A new current schema reloads the list; roles, once loaded, belong to no schema.
  useEffect(() => {
    const last = loadedSchema.current;
    if (last === null || last.kind !== kindId || last.schema === currentSchema) return;
    if (kindId === 'roles') return;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load(kindId);
  }, [currentSchema, kindId, load]);

  // A committed "ddl" change may have made or dropped objects: reload, and refresh the tree.
  useEffect(() => {
    if (newestDdl === null || newestDdl === seenDdl.current) return;
    seenDdl.current = newestDdl;
    void load(kindId);
    void useViewerTreeStore.getState().refreshTree(connectionId, useViewerTreeStore.getState().currentSchema);
  }, [newestDdl, kindId, connectionId, load]);

  // Whether TimescaleDB is there decides whether "Hypertables" is offered.
  useEffect(() => {
    let alive = true;
    getHypertables(connectionId).then(
      (answer) => {
        if (alive) useViewerTreeStore.getState().setHypertablesAvailable(answer.available === true);
      },
      () => {
        if (alive) useViewerTreeStore.getState().setHypertablesAvailable(false);
      },
    );
    return () => {
      alive = false;
    };
  }, [connectionId]);

  function switchKind(next: ObjectKindId) {
    setKindId(next);
    setFilter('');
    setOpenMenu(null);
    setItems(null);
    setLoading(true);
  }

  // Typing stays answered at once; the list follows the filter as soon as it can.
  const deferredFilter = useDeferredValue(filter);
  const shown = useMemo(() => {
    if (!items) return [];
    const needle = deferredFilter.trim().toLowerCase();
    if (needle === '') return items;
    return items.filter((item) => objectDisplayName(item).toLowerCase().includes(needle));
  }, [items, deferredFilter]);

  // Asks the server about one item; a failure is shown under `label` with a retry.
  const askAbout = <T,>(
    item: ObjectItem,
    label: string,
    ask: (...args: Parameters<typeof getObjectDdl>) => Promise<T>,
    done: (answer: T) => void,
  ) => {
    const run = () => {
      setFailed(null);
      ask(connectionId, itemSchema(item), kind.objectType, item.name, objectIdentity(kind.objectType, item)).then(
        done,
        (reason) => setFailed({ text: `${label} failed: ${errorText(reason)}`, retry: run }),
      );
    };
    run();
  };
  const copyDdl = (item: ObjectItem) => askAbout(item, 'Copy DDL', getObjectDdl, (text) => void writeClipboard(text));
  const showDependencies = (item: ObjectItem) =>
    askAbout(item, 'Dependencies', getObjectDependencies, (list) => {
      setDeps(list);
      setDepsOpen(true);
    });

  const drop = useDropFlow(connectionId, () => void load(kindId));
  // Create, edit and drop come from the designer where the kind has a form.
  const designerKind = FORM_KINDS.has(kind.objectType) ? kind.objectType : null;
  const menuItems = (item: ObjectItem): ObjectMenuItem[] => {
    const extra: ObjectMenuItem[] = [
      // Roles have no DDL to copy: the entry is left out rather than doing nothing.
      ...(kind.objectType === 'role' ? [] : [{ id: 'copy-ddl', label: 'Copy DDL', action: () => copyDdl(item) }]),
      { id: 'dependencies', label: 'Dependencies', action: () => showDependencies(item) },
    ];
    if (designerKind === null) return extra;
    const [first, ...rest] = extra;
    return [
      { id: 'create', label: 'Create…', action: () => openCreateForm(designerKind, item) },
      { id: 'edit', label: 'Edit…', action: () => openEditForm(designerKind, item) },
      { id: 'drop', label: 'Drop…', danger: true, action: () => void drop.askDrop(designerKind, item) },
      ...(first ? [{ ...first, separated: true }] : []),
      ...rest,
    ];
  };

  const plural = kindPlural(kind);
  const chooserKinds = offeredKinds(hypertablesAvailable);

  let body;
  if (loading) {
    body = (
      <div className="kv-explorer-empty kv-objects__loading">
        <RefreshIcon size={13} className="kv-vspin" /> {`Loading ${kind.label.toLowerCase()}...`}
      </div>
    );
  } else if (error !== null) {
    body = (
      <div className="kv-objects__error" role="alert">
        <p>{error}</p>
        <button type="button" className="kv-objects__retry" onClick={() => void load(kindId)}>
          Retry
        </button>
      </div>
    );
  } else if (items !== null && shown.length === 0) {
    body = (
      <div className="kv-explorer-empty">
        {filter !== '' ? `No ${plural} matching "${filter}"` : `No ${plural} found`}
      </div>
    );
  } else {
    body = (
      <VirtualList
        className="kv-table-list"
        label={kind.label}
        items={shown}
        itemKey={objectItemKey}
        estimateSize={rowHeight}
        renderItem={(item, { key: slotKey, ...slot }) => {
          const key = objectItemKey(item);
          const display = objectDisplayName(item);
          return (
            <li
              key={slotKey}
              {...slot}
              className="kv-table-row kv-objects__row"
              title={display}
              onClick={() => useQueryTabsStore.getState().openObjectTab(kindId, itemSchema(item), item.name, item)}
              onContextMenu={(event) => {
                event.preventDefault();
                setOpenMenu(key);
              }}
            >
              <ObjectKindIcon kind={kindId} size={13} className="kv-muted" />
              <span className="kv-table-row__name">{display}</span>
              <ObjectActionsMenu
                open={openMenu === key}
                onOpenChange={(open) => setOpenMenu(open ? key : null)}
                items={menuItems(item)}
              />
              <ChevronRightIcon size={12} className="kv-muted" />
            </li>
          );
        }}
      />
    );
  }

  return (
    <div className="kv-objects">
      <div className="kv-explorer-header">
        <div className="kv-explorer-header__row">
          <DropdownSelect
            className="kv-objects__kind"
            label="Object type"
            value={kindId}
            options={chooserKinds.map((k) => ({ value: k.id, label: k.label }))}
            onChange={(next) => {
              if (next !== kindId) switchKind(next);
            }}
          />
          <div className="kv-explorer-header__buttons">
            {designerKind !== null && (
              <button
                type="button"
                className="kv-vbtn"
                aria-label={`Create ${kind.singular}`}
                data-tooltip={`Create ${kind.singular}`}
                onClick={() =>
                  openCreateForm(
                    designerKind,
                    { schema: useViewerTreeStore.getState().currentSchema ?? 'public', name: '' },
                    `Create ${kind.singular}`,
                  )
                }
              >
                <PlusIcon size={14} />
              </button>
            )}
            <button
              type="button"
              className="kv-vbtn"
              aria-label="Refresh"
              data-tooltip="Refresh"
              disabled={loading}
              onClick={() => void load(kindId)}
            >
              <RefreshIcon size={14} className={loading ? 'kv-vspin' : undefined} />
            </button>
            <SearchToggle label={`Search ${kind.label}`} on={search.open} onToggle={search.toggle} />
          </div>
        </div>
        {search.open && (
          <FilterBox
            className="kv-explorer-header__filter"
            icon={<SearchIcon size={12} className="kv-muted" />}
            placeholder={`Filter ${kind.label.toLowerCase()}…`}
            value={filter}
            onChange={setFilter}
            onClose={search.close}
          />
        )}
        <ScopeChoosers />
      </div>
      {failed !== null && (
        <div className="kv-objects__error kv-objects__notice" role="alert">
          <p>{failed.text}</p>
          <button type="button" className="kv-objects__retry" onClick={failed.retry}>
            Retry
          </button>
          <button type="button" className="kv-vbtn kv-vbtn--tiny" aria-label="Dismiss" onClick={() => setFailed(null)}>
            <CloseIcon size={11} />
          </button>
        </div>
      )}
      <div className="kv-explorer__list">{body}</div>
      <DependenciesDialog
        open={depsOpen}
        dependencies={deps}
        onProceed={() => setDepsOpen(false)}
        onCancel={() => setDepsOpen(false)}
      />
      {drop.dialog}
    </div>
  );
}
