import { useState } from 'react';
import { dbSync, mysqlSync, sqliteSync } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { useViewerSessionStore } from '../../stores/viewer-session-store';
import { JobActions } from './JobProgress';
import { ConfirmCheck, Field, PanelHead, SchemaSelect } from './parts';
import { jobDatabase } from '../../lib/job-database';
import { familyOf, findConnection, programsOf, type Family } from './tools-model';
import { useJobRunner, useSchemaList, useToolCheck } from './use-tools';

const TEXTS = { success: 'Sync completed successfully', failure: 'Sync failed: ' };
const KNOWN_ENGINES = new Set(['postgresql', 'mysql', 'mariadb', 'sqlite']);

/** The sync family of a source; an engine without a sync of its own has none. */
function syncFamily(dbType: string | undefined): Family | null {
  return dbType !== undefined && KNOWN_ENGINES.has(dbType) ? familyOf(dbType) : null;
}

export function SyncPanel() {
  const connections = useConnectionsStore((s) => s.connections);
  const { activeJob, running, start } = useJobRunner('sync', TEXTS);

  const [sourceId, setSourceId] = useState('');
  const [targetId, setTargetId] = useState('');
  const [schema, setSchema] = useState('');
  const [confirmed, setConfirmed] = useState(false);

  const source = sourceId === '' ? undefined : findConnection(connections, sourceId);
  const family = syncFamily(source?.db_type);
  const { checking, status } = useToolCheck(family);
  const schemaFamily = family === 'postgresql' || family === 'mysql' ? family : null;
  const schemas = useSchemaList(sourceId === '' ? null : sourceId, schemaFamily);

  const chooseSource = (id: string) => {
    const next = syncFamily(id === '' ? undefined : findConnection(connections, id)?.db_type);
    setSourceId(id);
    setTargetId('');
    if (next !== family) setConfirmed(false);
    if (id === '' || (next !== 'postgresql' && next !== 'mysql')) setSchema('');
  };

  const startSync = async () => {
    if (sourceId === '' || targetId === '') {
      notify('Please select both source and target connections', 'error');
      return;
    }
    if (sourceId === targetId) {
      notify('Source and target must be different', 'error');
      return;
    }
    const dbType = source?.db_type;
    const syncAs = syncFamily(dbType);
    if (dbType === undefined || syncAs === null) {
      notify('Unable to determine database type for sync', 'error');
      return;
    }
    const options = {
      sourceConnectionId: sourceId,
      targetConnectionId: targetId,
      ...(schema !== '' ? { schema } : {}),
      dbType,
    };
    await start(() =>
      syncAs === 'mysql' ? mysqlSync(options) : syncAs === 'sqlite' ? sqliteSync(options) : dbSync(options),
    );
  };

  const programs =
    family === 'postgresql' || family === 'mysql' ? (status === null ? null : programsOf(family, status)) : null;
  const missing = programs?.filter((p) => !p.found) ?? [];
  const bothBundled = programs !== null && programs.every((p) => p.source === 'bundled');
  const checkingNow = (family === 'postgresql' || family === 'mysql') && (checking || status === null);

  let body;
  if (checkingNow) {
    body = (
      <p className="kv-tools-checking">
        {family === 'postgresql' ? 'Checking for pg_dump / pg_restore...' : 'Checking for mysqldump / mysql...'}
      </p>
    );
  } else if (missing.length > 0) {
    body = bothBundled ? null : (
      <div className="kv-tools-notice" role="status">
        <h3 className="kv-tools-notice__title">
          {family === 'postgresql' ? 'PostgreSQL tools not found' : 'MySQL tools not found'}
        </h3>
        <p>
          Both {family === 'postgresql' ? 'pg_dump and pg_restore' : 'mysqldump and mysql'} are required for database
          sync.
        </p>
        <ul>
          {missing.map((p) => (
            <li key={p.name}>{p.name} is missing.</li>
          ))}
        </ul>
      </div>
    );
  }

  const nameOf = (id: string) => findConnection(connections, id)?.name ?? id;
  const session = useViewerSessionStore((s) => s.session);
  const databaseOf = (id: string) => jobDatabase(findConnection(connections, id), session) ?? 'no database';

  return (
    <section className="kv-tools-panel" aria-label="DB Sync">
      <PanelHead title="DB Sync" subtitle="Transfer data between databases via pipe" />
      <div className="kv-tools-form">
        <Field label="Source">
          <select
            className="kv-select"
            aria-label="Source"
            value={sourceId}
            onChange={(e) => chooseSource(e.target.value)}
          >
            <option value="">Select source...</option>
            {connections.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Target">
          <select
            className="kv-select"
            aria-label="Target"
            value={targetId}
            disabled={sourceId === ''}
            onChange={(e) => setTargetId(e.target.value)}
          >
            <option value="">{sourceId === '' ? 'Select a source first' : 'Select target...'}</option>
            {source
              ? connections
                  .filter((c) => c.db_type === source.db_type)
                  .map((c) => (
                    <option key={c.id} value={c.id} disabled={c.id === sourceId}>
                      {c.name}
                    </option>
                  ))
              : null}
          </select>
        </Field>
        {schemaFamily !== null || sourceId === '' ? (
          <SchemaSelect
            value={schema}
            onChange={setSchema}
            schemas={schemas}
            disabled={sourceId === ''}
            emptyLabel={sourceId === '' ? 'Select a source first' : 'All schemas'}
          />
        ) : null}
        {sourceId !== '' && targetId !== '' ? (
          <p className="kv-tools-route">
            <span>{nameOf(sourceId)}</span> <span aria-hidden="true">→</span> <span>{nameOf(targetId)}</span>
          </p>
        ) : null}
        {sourceId !== '' && targetId !== '' ? (
          <p className="kv-tools-route kv-tools-route--databases" data-testid="sync-databases">
            Database <span>{databaseOf(sourceId)}</span> <span aria-hidden="true">→</span>{' '}
            <span>{databaseOf(targetId)}</span>
          </p>
        ) : null}
        {body}
        {!checkingNow && missing.length === 0 ? (
          <>
            <ConfirmCheck testId="sync-confirm-checkbox" checked={confirmed} onChange={setConfirmed} />
            <JobActions
              job={activeJob}
              word="sync"
              running={running}
              ready={sourceId !== '' && targetId !== '' && confirmed}
              label="Start Sync"
              runningLabel="Syncing..."
              onStart={() => void startSync()}
            />
          </>
        ) : null}
      </div>
    </section>
  );
}
