import { useEffect, useRef, useState } from 'react';
import { FilterBox } from '../../../components/FilterBox';
import { getDatabases, getSchemas, getTables } from '../../../ipc';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { capabilitiesFor } from '../../../lib/capabilities';
import { ScopeChoosers } from '../ScopeChoosers';
import { openCreateTable } from '../table-designer/open-designer';
import { SchemaMenu } from './SchemaMenu';
import { SearchToggle, useFilterToggle } from '../filter-toggle';
import { AlertIcon, CheckIcon, PencilIcon, PlusIcon, RefreshIcon } from '../viewer-icons';

export interface ExplorerHeaderProps {
  currentSchema: string | null;
  onEdit: () => void;
  connectionId: string;
  dbType: string;
  filter: string;
  setFilter: (text: string) => void;
}

type RefreshStatus = 'idle' | 'success' | 'error';

export function ExplorerHeader(props: ExplorerHeaderProps) {
  const { onEdit, connectionId, currentSchema, filter, setFilter } = props;
  const search = useFilterToggle(setFilter);
  const [refreshing, setRefreshing] = useState(false);
  const [status, setStatus] = useState<RefreshStatus>('idle');
  const runningRef = useRef(false);
  // The "Refreshed" mark fades after a moment; a header that is gone sets no state.
  const fadeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(fadeTimer.current), []);

  const refresh = async () => {
    if (!connectionId || runningRef.current) return;
    runningRef.current = true;
    setRefreshing(true);
    setStatus('idle');
    const schema = useViewerTreeStore.getState().currentSchema;
    try {
      const dbs = await getDatabases(connectionId);
      const sch = await getSchemas(connectionId);
      const tables = await (schema === null ? getTables(connectionId) : getTables(connectionId, schema));
      useViewerTreeStore.getState().populate(dbs, sch, tables);
      setStatus('success');
    } catch {
      setStatus('error');
    } finally {
      runningRef.current = false;
      setRefreshing(false);
      clearTimeout(fadeTimer.current);
      fadeTimer.current = setTimeout(() => setStatus('idle'), 1500);
    }
  };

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
          {capabilitiesFor(props.dbType).tableManagement && (
            <button
              type="button"
              className="kv-vbtn"
              aria-label="Create Table"
              data-tooltip="Create Table"
              onClick={() => openCreateTable(props.dbType)}
            >
              <PlusIcon size={14} />
            </button>
          )}
          <SearchToggle label="Search Tables" on={search.open} onToggle={search.toggle} />
        </div>
      </div>
      {search.open && (
        <FilterBox
          className="kv-explorer-header__filter"
          placeholder="Filter tables…"
          value={filter}
          onChange={setFilter}
          onClose={search.close}
        />
      )}
      <ScopeChoosers
        extra={<SchemaMenu connectionId={connectionId} schema={currentSchema} onRefresh={() => void refresh()} />}
      />
    </div>
  );
}
