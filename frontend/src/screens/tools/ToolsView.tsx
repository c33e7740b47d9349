// The Tools view of an open connection: one operation at a time, the others unmounted.
import { useState } from 'react';
import { Select } from '../../components/Select';
import { SchemaCompare } from '../schema-compare';
import { BackupPanel } from './BackupPanel';
import { RestorePanel } from './RestorePanel';
import { SyncPanel } from './SyncPanel';
import './tools.css';

const OPERATIONS = [
  { value: 'backup', label: 'Backup' },
  { value: 'restore', label: 'Restore' },
  { value: 'sync', label: 'DB Sync' },
  { value: 'diff', label: 'Schema Diff' },
] as const;

export function ToolsView({ connectionId }: { connectionId: string }) {
  const [operation, setOperation] = useState('backup');
  return (
    <div className="kv-tools" data-testid="tools-view">
      <div className="kv-tools__bar">
        <Select label="Operation" value={operation} onChange={setOperation} options={OPERATIONS} />
      </div>
      <div className="kv-tools__body">
        {operation === 'backup' ? <BackupPanel key={connectionId} connectionId={connectionId} /> : null}
        {operation === 'restore' ? <RestorePanel key={connectionId} connectionId={connectionId} /> : null}
        {operation === 'sync' ? <SyncPanel /> : null}
        {operation === 'diff' ? <SchemaCompare key={connectionId} connectionId={connectionId} /> : null}
      </div>
    </div>
  );
}
