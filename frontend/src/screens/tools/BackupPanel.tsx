import { useState } from 'react';
import { mysqlDump, pgDump, sqliteDump, saveFilePicker } from '../../ipc';
import { Select } from '../../components/Select';
import { useConnectionsStore } from '../../stores/connections-store';
import { JobActions } from './JobProgress';
import { Check, Field, FileJobPanel, PathField, SchemaSelect } from './parts';
import { backupSaveTarget, familyOf, findConnection, PG_FORMATS } from './tools-model';
import { useFileJob, useSchemaList, useToolCheck } from './use-tools';

const TEXTS = { success: 'Backup completed successfully', failure: 'Backup failed: ' };

export function BackupPanel({ connectionId }: { connectionId: string }) {
  const connection = useConnectionsStore((s) => findConnection(s.connections, connectionId));
  const family = familyOf(connection?.db_type);
  const tool = useToolCheck(family);
  const schemas = useSchemaList(connectionId, family);
  const { activeJob, running, path, setPath, browse, startWith, targetOf } = useFileJob(
    'dump',
    TEXTS,
    family,
    connection,
  );

  const [format, setFormat] = useState('custom');
  const [schema, setSchema] = useState('');
  const [noOwner, setNoOwner] = useState(true);
  const [singleTransaction, setSingleTransaction] = useState(true);
  const [noData, setNoData] = useState(false);
  const [routines, setRoutines] = useState(true);
  const [triggers, setTriggers] = useState(true);
  const [events, setEvents] = useState(false);

  const subtitle =
    family === 'postgresql'
      ? 'Create a database backup via pg_dump'
      : family === 'mysql'
        ? 'Create a database backup via mysqldump'
        : 'Create a database backup';

  const pick = () => {
    const target = backupSaveTarget(family, format);
    return saveFilePicker({
      defaultPath: target.defaultName,
      filters: [{ name: 'Backup', extensions: target.extensions }],
    });
  };

  const startBackup = () =>
    startWith((filePath, database) => {
      if (family === 'mysql') {
        return mysqlDump(connectionId, {
          database,
          filePath,
          singleTransaction,
          noData,
          routines,
          triggers,
          events,
        });
      }
      if (family === 'sqlite') return sqliteDump(connectionId, { filePath });
      return pgDump(connectionId, { format, filePath, ...(schema !== '' ? { schema } : {}), noOwner });
    }, schema);

  return (
    <FileJobPanel
      title="Backup"
      subtitle={subtitle}
      family={family}
      tool={tool}
      role="dump"
      target={{ name: connection?.name ?? connectionId, database: targetOf(schema) }}
    >
      {family === 'postgresql' ? (
        <Field label="Format">
          <Select label="Format" value={format} onChange={setFormat} options={PG_FORMATS} />
        </Field>
      ) : family === 'mysql' ? (
        <Field label="Format">
          <span className="kv-tools-fixed">Plain SQL</span>
        </Field>
      ) : null}
      <PathField label="Output File" value={path} onChange={setPath} onBrowse={() => void browse(pick)} />
      {family !== 'sqlite' ? <SchemaSelect value={schema} onChange={setSchema} schemas={schemas} /> : null}
      {family === 'postgresql' ? (
        <Check label="No Owner" hint="--no-owner" checked={noOwner} onChange={setNoOwner} />
      ) : null}
      {family === 'mysql' ? (
        <div className="kv-tools-checks">
          <Check
            label="Single Transaction"
            hint="--single-transaction"
            checked={singleTransaction}
            onChange={setSingleTransaction}
          />
          <Check label="No Data" hint="--no-data" checked={noData} onChange={setNoData} />
          <Check label="Routines" hint="--routines" checked={routines} onChange={setRoutines} />
          <Check label="Triggers" hint="--triggers" checked={triggers} onChange={setTriggers} />
          <Check label="Events" hint="--events" checked={events} onChange={setEvents} />
        </div>
      ) : null}
      <JobActions
        job={activeJob}
        word="dump"
        running={running}
        ready={path !== ''}
        label="Start Backup"
        runningLabel="Backing up..."
        onStart={() => void startBackup()}
      />
    </FileJobPanel>
  );
}
