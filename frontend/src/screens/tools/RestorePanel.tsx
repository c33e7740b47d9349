import { useState } from 'react';
import { mysqlRestore, openFilePicker, pgRestore, sqliteRestore } from '../../ipc';
import { Select } from '../../components/Select';
import { useConnectionsStore } from '../../stores/connections-store';
import { JobActions } from './JobProgress';
import { Check, ConfirmCheck, Field, FileJobPanel, PathField, SchemaSelect } from './parts';
import { familyOf, findConnection, PG_FORMATS, restoreOpenExtensions } from './tools-model';
import { useFileJob, useSchemaList, useToolCheck } from './use-tools';

const TEXTS = { success: 'Restore completed successfully', failure: 'Restore failed: ' };

export function RestorePanel({ connectionId }: { connectionId: string }) {
  const connection = useConnectionsStore((s) => findConnection(s.connections, connectionId));
  const family = familyOf(connection?.db_type);
  const tool = useToolCheck(family);
  const schemas = useSchemaList(connectionId, family);
  const { activeJob, running, path, setPath, browse, startWith, targetOf } = useFileJob(
    'restore',
    TEXTS,
    family,
    connection,
  );

  const [format, setFormat] = useState('custom');
  const [schema, setSchema] = useState('');
  const [clean, setClean] = useState(true);
  const [confirmed, setConfirmed] = useState(false);

  const plainPg = family === 'postgresql' && format === 'plain';

  const pick = async () => {
    const chosen = await openFilePicker({
      multiple: false,
      filters: [{ name: 'Backup Files', extensions: restoreOpenExtensions(family) }],
    });
    return (Array.isArray(chosen) ? chosen[0] : chosen) ?? null;
  };

  const startRestore = () =>
    startWith((filePath, database) => {
      if (family === 'mysql') return mysqlRestore(connectionId, { database, filePath, clean });
      if (family === 'sqlite') return sqliteRestore(connectionId, { filePath, clean });
      return pgRestore(connectionId, { format, filePath, clean, ...(schema !== '' ? { schema } : {}) });
    }, schema);

  return (
    <FileJobPanel
      title="Restore"
      subtitle={family === 'mysql' ? 'Restore a database from a SQL dump' : 'Restore a database from a backup file'}
      family={family}
      tool={tool}
      role="restore"
      target={{ name: connection?.name ?? connectionId, database: targetOf(schema) }}
    >
      {family === 'postgresql' ? (
        <Field label="Format">
          <Select label="Format" value={format} onChange={setFormat} options={PG_FORMATS} />
        </Field>
      ) : null}
      <PathField label="Backup File" value={path} onChange={setPath} onBrowse={() => void browse(pick)} />
      {family !== 'sqlite' ? <SchemaSelect value={schema} onChange={setSchema} schemas={schemas} /> : null}
      <Check label="Clean" hint="DROP before CREATE" checked={clean} onChange={setClean} disabled={plainPg} />
      {plainPg ? (
        <p className="kv-tools-note">
          Plain SQL restores run via psql and don&apos;t support DROP-before-CREATE. Use Custom Archive for clean
          restores.
        </p>
      ) : null}
      <ConfirmCheck testId="restore-confirm-checkbox" checked={confirmed} onChange={setConfirmed} />
      <JobActions
        job={activeJob}
        word="restore"
        running={running}
        ready={path !== '' && confirmed}
        label="Start Restore"
        runningLabel="Restoring..."
        onStart={() => void startRestore()}
      />
    </FileJobPanel>
  );
}
