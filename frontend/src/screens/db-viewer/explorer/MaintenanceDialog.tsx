// VACUUM, ANALYZE or REINDEX of one PostgreSQL table, after a confirmation that names its lock.
import { useState } from 'react';
import { Button } from '../../../components/Button';
import { ModalDialog } from '../../../components/ModalDialog';
import { errorText, runMaintenance } from '../../../ipc';
import { notify } from '../../../stores/notification-store';
import { RefreshIcon } from '../viewer-icons';

export type MaintenanceAction = 'vacuum' | 'analyze' | 'reindex';

export const MAINTENANCE_LOCK_NOTES: Readonly<Record<MaintenanceAction, string>> = {
  vacuum: 'VACUUM blocks concurrent DDL only on this table.',
  analyze: 'ANALYZE blocks concurrent DDL only on this table.',
  reindex: 'REINDEX takes an ACCESS EXCLUSIVE lock — blocks reads and writes on this table until complete.',
};

const capitalised = (action: string) => action.charAt(0).toUpperCase() + action.slice(1);

interface Outcome {
  type: 'success' | 'error';
  message: string;
  duration_ms: number;
}

export interface MaintenanceDialogProps {
  /** The action asked for; null keeps the dialog closed. */
  action: MaintenanceAction | null;
  connectionId: string | null;
  schema: string;
  table: string;
  onClose: () => void;
}

export function MaintenanceDialog({ action, connectionId, schema, table, onClose }: MaintenanceDialogProps) {
  // Keyed by the host on every request, so each opening starts from the confirmation.
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  if (action === null) return null;

  const run = async () => {
    if (!connectionId) return;
    setRunning(true);
    try {
      const answer = await runMaintenance(connectionId, schema, table, action);
      const message = typeof answer.message === 'string' ? answer.message : '';
      const duration = typeof answer.duration_ms === 'number' ? answer.duration_ms : 0;
      setOutcome({ type: 'success', message, duration_ms: duration });
      notify(`${message} · ${duration}ms`, 'success');
    } catch (reason) {
      const text = errorText(reason);
      setOutcome({ type: 'error', message: text, duration_ms: 0 });
      notify(text, 'error');
    } finally {
      setRunning(false);
    }
  };

  let title = `${capitalised(action)}: ${schema}.${table}`;
  let text = MAINTENANCE_LOCK_NOTES[action];
  if (outcome) {
    title = outcome.type === 'success' ? 'Maintenance Complete' : 'Maintenance Failed';
    text = `${outcome.message} · ${outcome.duration_ms}ms`;
  }
  return (
    <ModalDialog
      open
      onClose={onClose}
      title={title}
      className="kv-maintenance"
      description={text}
      actions={
        <>
          <Button variant="ghost" disabled={running} onClick={onClose}>
            {outcome ? 'Close' : 'Cancel'}
          </Button>
          {!outcome && (
            <Button variant="primary" disabled={running} onClick={() => void run()}>
              {running ? 'Running…' : capitalised(action)}
            </Button>
          )}
        </>
      }
    >
      {running && (
        <p className="kv-maintenance__running">
          <RefreshIcon size={13} className="kv-vspin" /> Running {action}…
        </p>
      )}
    </ModalDialog>
  );
}
