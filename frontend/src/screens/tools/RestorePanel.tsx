import { useState } from 'react';
import { mysqlRestore, openFilePicker, pgRestore, sqliteRestore } from '../../ipc';
import { Button } from '../../components/Button';
import { Select } from '../../components/Select';
import { TextInput } from '../../components/TextInput';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { JobProgress, jobPercent } from './JobProgress';
import { Check, ConfirmCheck, Field, MissingToolNotice, PanelHead, SchemaSelect } from './parts';
import { familyOf, findConnection, PG_FORMATS, programsOf, restoreOpenExtensions } from './tools-model';
import { useJobRunner, useSchemaList, useToolCheck } from './use-tools';

const TEXTS = { success: 'Restore completed successfully', failure: 'Restore failed: ' };

export function RestorePanel({ connectionId }: { connectionId: string }) {
  const connection = useConnectionsStore((s) => findConnection(s.connections, connectionId));
  const family = familyOf(connection?.db_type);
  const { checking, status } = useToolCheck(family);
  const schemas = useSchemaList(connectionId, family);
  const { activeJob, running, start } = useJobRunner('restore', TEXTS);

  const [format, setFormat] = useState('custom');
  const [path, setPath] = useState('');
  const [schema, setSchema] = useState('');
  const [clean, setClean] = useState(true);
  const [confirmed, setConfirmed] = useState(false);

  const restoreProgram = family === 'sqlite' || status === null ? null : programsOf(family, status)[1];
  const missing = restoreProgram !== null && !restoreProgram.found;
  const plainPg = family === 'postgresql' && format === 'plain';

  const browse = async () => {
    try {
      const chosen = await openFilePicker({
        multiple: false,
        filters: [{ name: 'Backup Files', extensions: restoreOpenExtensions(family) }],
      });
      const picked = Array.isArray(chosen) ? chosen[0] : chosen;
      if (picked) setPath(picked);
    } catch (reason) {
      notify(String(reason), 'error');
    }
  };

  const startRestore = async () => {
    if (path === '') {
      notify('Please select a file path', 'error');
      return;
    }
    // MySQL: the database chosen in the Schema list, else the connection's own.
    const database = schema !== '' ? schema : (connection?.database ?? '');
    if (family === 'mysql' && database === '') {
      notify('MySQL connection has no database selected', 'error');
      return;
    }
    await start(() => {
      if (family === 'mysql') return mysqlRestore(connectionId, { database, filePath: path, clean });
      if (family === 'sqlite') return sqliteRestore(connectionId, { filePath: path, clean });
      return pgRestore(connectionId, { format, filePath: path, clean, ...(schema !== '' ? { schema } : {}) });
    });
  };

  let body;
  if (family !== 'sqlite' && (checking || status === null)) {
    body = (
      <p className="kv-tools-checking">
        {family === 'postgresql' ? 'Checking for pg_restore...' : 'Checking for mysql...'}
      </p>
    );
  } else if (missing) {
    body =
      restoreProgram.source === 'bundled' ? null : (
        <MissingToolNotice
          family={family as 'postgresql' | 'mysql'}
          heading={family === 'postgresql' ? 'pg_restore not found' : 'mysql client not found'}
          program={restoreProgram.name}
        />
      );
  } else {
    body = (
      <div className="kv-tools-form">
        {family === 'postgresql' ? (
          <Field label="Format">
            <Select label="Format" value={format} onChange={setFormat} options={PG_FORMATS} />
          </Field>
        ) : null}
        <Field label="Backup File">
          <div className="kv-tools-path">
            <TextInput
              aria-label="Backup File"
              placeholder="/path/to/backup.dump"
              value={path}
              onChange={setPath}
              spellCheck={false}
            />
            <Button variant="secondary" aria-label="Browse for file" onClick={() => void browse()}>
              …
            </Button>
          </div>
        </Field>
        {family !== 'sqlite' ? <SchemaSelect value={schema} onChange={setSchema} schemas={schemas} /> : null}
        <Check label="Clean" hint="DROP before CREATE" checked={clean} onChange={setClean} disabled={plainPg} />
        {plainPg ? (
          <p className="kv-tools-note">
            Plain SQL restores run via psql and don&apos;t support DROP-before-CREATE. Use Custom Archive for clean
            restores.
          </p>
        ) : null}
        <ConfirmCheck testId="restore-confirm-checkbox" checked={confirmed} onChange={setConfirmed} />
        {activeJob ? (
          <JobProgress
            percent={jobPercent(activeJob.status)}
            word="restore"
            status={activeJob.status}
            error={activeJob.error_message}
          />
        ) : null}
        <div className="kv-tools-actions">
          <Button disabled={running || path === '' || !confirmed} onClick={() => void startRestore()}>
            {running ? 'Restoring...' : 'Start Restore'}
          </Button>
        </div>
      </div>
    );
  }

  return (
    <section className="kv-tools-panel" aria-label="Restore">
      <PanelHead
        title="Restore"
        subtitle={family === 'mysql' ? 'Restore a database from a SQL dump' : 'Restore a database from a backup file'}
      />
      {body}
    </section>
  );
}
