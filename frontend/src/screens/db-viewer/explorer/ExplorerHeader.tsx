import { useEffect, useRef, useState } from 'react';
import { capabilitiesFor } from '../../../lib/capabilities';
import { getDatabases, getSchemas, getTables } from '../../../ipc';
import { useViewerStore } from '../../../stores/viewer-store';
import { AlertIcon, CheckIcon, CloseIcon, PencilIcon, PlusIcon, RefreshIcon, SearchIcon } from '../viewer-icons';

export interface ExplorerHeaderProps {
  databases: string[];
  currentDatabase: string | null;
  setCurrentDatabase: (name: string | null) => void;
  schemas: string[];
  currentSchema: string | null;
  setCurrentSchema: (name: string | null) => void;
  onEdit: () => void;
  connectionId: string;
  dbType: string;
  filter: string;
  setFilter: (text: string) => void;
}

type RefreshStatus = 'idle' | 'success' | 'error';

export function ExplorerHeader(props: ExplorerHeaderProps) {
  const { databases, currentDatabase, setCurrentDatabase, schemas, currentSchema, setCurrentSchema } = props;
  const { onEdit, connectionId, dbType, filter, setFilter } = props;
  const schemaTreeLoading = useViewerStore((s) => s.schemaTreeLoading);
  const [filterOpen, setFilterOpen] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [status, setStatus] = useState<RefreshStatus>('idle');
  const runningRef = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const caps = capabilitiesFor(dbType);

  useEffect(() => {
    if (filterOpen) inputRef.current?.focus();
  }, [filterOpen]);

  const refresh = async () => {
    if (!connectionId || runningRef.current) return;
    runningRef.current = true;
    setRefreshing(true);
    setStatus('idle');
    const schema = useViewerStore.getState().currentSchema;
    try {
      const dbs = await getDatabases(connectionId);
      const sch = await getSchemas(connectionId);
      const tables = await (schema === null ? getTables(connectionId) : getTables(connectionId, schema));
      useViewerStore.getState().populate(dbs, sch, tables);
      setStatus('success');
    } catch {
      setStatus('error');
    } finally {
      runningRef.current = false;
      setRefreshing(false);
      setTimeout(() => setStatus('idle'), 1500);
    }
  };

  const toggleFilter = () => {
    if (filterOpen) setFilter('');
    setFilterOpen(!filterOpen);
  };

  const createTable = () => {
    useViewerStore
      .getState()
      .openFormTab('table', currentSchema ?? 'public', '', 'Create Table', 'Create Table', 'create', {
        schema: currentSchema ?? 'public',
        name: '',
        action: { op: 'create', columns: [] },
      });
  };

  const showDatabases = databases.length > 1;
  const showSchemas = schemas.length > 1 || schemaTreeLoading;
  const databaseOptions =
    currentDatabase !== null && !databases.includes(currentDatabase) ? [currentDatabase, ...databases] : databases;
  let refreshIcon = <RefreshIcon size={14} className={refreshing ? 'kv-vspin' : undefined} />;
  let refreshTip = 'Refresh Database';
  if (!refreshing && status === 'success') {
    refreshIcon = <CheckIcon size={14} className="kv-ok" />;
    refreshTip = 'Refreshed';
  } else if (!refreshing && status === 'error') {
    refreshIcon = <AlertIcon size={14} className="kv-bad" />;
    refreshTip = 'Refresh failed';
  }

  return (
    <div className="kv-explorer-header">
      <div className="kv-explorer-header__row">
        <span className="kv-explorer-header__title">Tables</span>
        <div className="kv-explorer-header__buttons">
          <button
            type="button"
            className="kv-vbtn"
            aria-label="Edit Connection"
            data-tooltip="Edit Connection"
            onClick={onEdit}
          >
            <PencilIcon size={14} />
          </button>
          <button
            type="button"
            className="kv-vbtn"
            aria-label="Refresh"
            data-tooltip={refreshTip}
            disabled={refreshing}
            onClick={() => void refresh()}
          >
            {refreshIcon}
          </button>
          {caps.tableManagement && (
            <button
              type="button"
              className="kv-vbtn"
              aria-label="Create Table"
              data-tooltip="Create Table"
              onClick={createTable}
            >
              <PlusIcon size={14} />
            </button>
          )}
          <button
            type="button"
            className={`kv-vbtn${filterOpen ? ' kv-vbtn--on' : ''}`}
            aria-label="Search Tables"
            data-tooltip="Search Tables"
            onClick={toggleFilter}
          >
            <SearchIcon size={14} />
          </button>
        </div>
      </div>
      {filterOpen && (
        <div className="kv-explorer-header__filter">
          <input
            ref={inputRef}
            className="kv-input"
            placeholder="Filter tables…"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            onBlur={() => {
              setTimeout(() => {
                if (inputRef.current && inputRef.current.value.trim() === '') setFilterOpen(false);
              }, 150);
            }}
          />
          {filter !== '' && (
            <button type="button" className="kv-vbtn" aria-label="Clear filter" onClick={() => setFilter('')}>
              <CloseIcon size={12} />
            </button>
          )}
        </div>
      )}
      {(showDatabases || showSchemas) && (
        <div className="kv-explorer-header__selectors">
          {showDatabases && (
            <select
              className="kv-vselect"
              aria-label="Select database"
              value={currentDatabase ?? ''}
              onChange={(event) => setCurrentDatabase(event.target.value)}
            >
              {currentDatabase === null && (
                <option value="" disabled>
                  Select database
                </option>
              )}
              {databaseOptions.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          )}
          {showDatabases && showSchemas && <span className="kv-explorer-header__sep">|</span>}
          {showSchemas && (
            <select
              className="kv-vselect"
              aria-label="Select schema"
              disabled={schemaTreeLoading}
              value={schemaTreeLoading ? '' : (currentSchema ?? '')}
              onChange={(event) => {
                setCurrentSchema(event.target.value);
                void useViewerStore.getState().refreshTree(connectionId, event.target.value);
              }}
            >
              {schemaTreeLoading ? (
                <option value="">Loading…</option>
              ) : (
                schemas.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))
              )}
            </select>
          )}
        </div>
      )}
    </div>
  );
}
