// The database and schema choosers under a sidebar header, each shown only when there is a choice
// (MySQL/MariaDB, whose schemas are its databases, get the database one only); `extra` (the
// explorer's schema menu) follows them in the same row.
import type { ReactNode } from 'react';
import { DropdownSelect } from '../../components/DropdownSelect';
import { isMysqlEngine } from '../../lib/table-grid';
import { useConnectionsStore } from '../../stores/connections-store';
import { useViewerSessionStore } from '../../stores/viewer-session-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';

export function ScopeChoosers({ extra }: { extra?: ReactNode } = {}) {
  const databases = useViewerTreeStore((s) => s.databases);
  const currentDatabase = useViewerTreeStore((s) => s.currentDatabase);
  const schemas = useViewerTreeStore((s) => s.schemas);
  const currentSchema = useViewerTreeStore((s) => s.currentSchema);
  const schemaTreeLoading = useViewerTreeStore((s) => s.schemaTreeLoading);
  // On MySQL/MariaDB a schema is a database: one chooser, which moves the session there.
  const connectionId = useViewerTreeStore((s) => s.connectionId);
  const oneList = useConnectionsStore((s) =>
    isMysqlEngine(s.connections.find((c) => c.id === connectionId)?.db_type ?? ''),
  );
  const showDatabases = databases.length > 1;
  const showSchemas = !oneList && (schemas.length > 1 || schemaTreeLoading);
  if (!showDatabases && !showSchemas) return null;
  const databaseOptions =
    currentDatabase !== null && !databases.includes(currentDatabase) ? [currentDatabase, ...databases] : databases;
  return (
    <div className="kv-explorer-header__selectors">
      {showDatabases && (
        <DropdownSelect
          label="Select database"
          value={currentDatabase ?? ''}
          placeholder={currentDatabase === null ? { value: '', label: 'Select database' } : undefined}
          options={databaseOptions.map((name) => ({ value: name, label: name }))}
          onChange={(name) => void useViewerSessionStore.getState().switchDatabase(name)}
        />
      )}
      {showDatabases && showSchemas && <span className="kv-explorer-header__sep">|</span>}
      {showSchemas && (
        <DropdownSelect
          label="Select schema"
          disabled={schemaTreeLoading}
          value={schemaTreeLoading ? '' : (currentSchema ?? '')}
          options={
            schemaTreeLoading
              ? [{ value: '', label: 'Loading…' }]
              : schemas.map((name) => ({ value: name, label: name }))
          }
          onChange={(name) => void useViewerTreeStore.getState().chooseSchema(name)}
        />
      )}
      {extra}
    </div>
  );
}
