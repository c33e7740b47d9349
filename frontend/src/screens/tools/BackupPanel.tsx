import { useState } from 'react';
import { mysqlDump, pgDump, sqliteDump, saveFilePicker } from '../../ipc';
import { Button } from '../../components/Button';
import { Select } from '../../components/Select';
import { useConnectionsStore } from '../../stores/connections-store';
import { JobProgress, jobPercent } from './JobProgress';
import { Check, Field, MissingToolNotice, PanelHead, PathField, SchemaSelect } from './parts';
import { backupSaveTarget, familyOf, findConnection, PG_FORMATS, programsOf } from './tools-model';
import { useFileJob, useSchemaList, useToolCheck } from './use-tools';

const TEXTS = { success: 'Backup completed successfully', failure: 'Backup failed: ' };

export function BackupPanel({ connectionId }: { connectionId: string }) {
  const connection = useConnectionsStore((s) => findConnection(s.connections, connectionId));
  const family = familyOf(connection?.db_type);
  const { checking, status } = useToolCheck(family);
  const schemas = useSchemaList(connectionId, family);
  const { activeJob, running, path, setPath, browse, startWith } = useFileJob('dump', TEXTS, family, connection);

  const [format, setFormat] = useState('custom');
  const [schema, setSchema] = useState('');
  const [noOwner, setNoOwner] = useState(true);
  const [singleTransaction, setSingleTransaction] = useState(true);
  const [noData, setNoData] = useState(false);
  const [routines, setRoutines] = useState(true);
  const [triggers, setTriggers] = useState(true);
  const [events, setEvents] = useState(false);

  const dumpProgram = family === 'sqlite' || status === null ? null : programsOf(family, status)[0];
  const missing = dumpProgram !== null && !dumpProgram.found;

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

  let body;
  if (family !== 'sqlite' && (checking || status === null)) {
    body = (
      <p className="kv-tools-checking">
        {family === 'postgresql' ? 'Checking for pg_dump...' : 'Checking for mysqldump...'}
      </p>
    );
  } else if (missing) {
    body =
      dumpProgram.source === 'bundled' ? null : (
        <MissingToolNotice
          family={family as 'postgresql' | 'mysql'}
          heading={`${dumpProgram.name} not found`}
          program={dumpProgram.name}
        />
      );
  } else {
    body = (
      <div className="kv-tools-form">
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
        {activeJob ? (
          <JobProgress
            percent={jobPercent(activeJob.status)}
            word="dump"
            status={activeJob.status}
            error={activeJob.error_message}
          />
        ) : null}
        <div className="kv-tools-actions">
          <Button disabled={running || path === ''} onClick={() => void startBackup()}>
            {running ? 'Backing up...' : 'Start Backup'}
          </Button>
        </div>
      </div>
    );
  }

  return (
    <section className="kv-tools-panel" aria-label="Backup">
      <PanelHead title="Backup" subtitle={subtitle} />
      {body}
    </section>
  );
}
