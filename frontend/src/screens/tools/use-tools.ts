// Hooks shared by the three job panels: the client-program check, the schema list and the job
// a panel started and still reports on.
import { useEffect, useRef, useState } from 'react';
import type { SavedConnection } from '../../ipc';
import { detectMysqlTools, detectPgTools, getSchemas } from '../../ipc';
import { errorText } from '../../ipc/error-text';
import { useBackupJobsStore, type BackupJob } from '../../stores/backup-jobs-store';
import { notify } from '../../stores/notification-store';
import { useViewerSessionStore } from '../../stores/viewer-session-store';
import { jobDatabase } from '../../lib/job-database';
import { localJobId, MYSQL_NOT_FOUND, PG_NOT_FOUND, type Family, type JobWord, type ToolsStatus } from './tools-model';

/** Detects the family's client programs whenever the family changes; SQLite and no family need none. */
export function useToolCheck(family: Family | null): { checking: boolean; status: ToolsStatus | null } {
  const [state, setState] = useState<{ family: Family | null; status: ToolsStatus | null }>({
    family: null,
    status: null,
  });
  const needsCheck = family === 'postgresql' || family === 'mysql';
  useEffect(() => {
    if (family !== 'postgresql' && family !== 'mysql') return;
    let live = true;
    const request: Promise<ToolsStatus> = family === 'postgresql' ? detectPgTools() : detectMysqlTools();
    request.then(
      (status) => live && setState({ family, status }),
      () => live && setState({ family, status: family === 'postgresql' ? PG_NOT_FOUND : MYSQL_NOT_FOUND }),
    );
    return () => {
      live = false;
    };
  }, [family]);
  if (!needsCheck) return { checking: false, status: null };
  // A status of an earlier family does not count: the check for this one is still running.
  return state.family === family ? { checking: false, status: state.status } : { checking: true, status: null };
}

/** The connection's schema names (for MySQL: its databases); empty while unknown or refused. */
export function useSchemaList(connectionId: string | null, family: Family | null): string[] {
  const [state, setState] = useState<{ key: string; schemas: string[] }>({ key: '', schemas: [] });
  const key =
    connectionId !== null && (family === 'postgresql' || family === 'mysql') ? `${family}:${connectionId}` : '';
  useEffect(() => {
    if (key === '' || connectionId === null) return;
    let live = true;
    getSchemas(connectionId).then(
      (schemas) => live && setState({ key, schemas }),
      () => live && setState({ key, schemas: [] }),
    );
    return () => {
      live = false;
    };
  }, [key, connectionId]);
  return state.key === key && key !== '' ? state.schemas : [];
}

export interface JobTexts {
  success: string;
  /** Followed by the job's error text. */
  failure: string;
}

/**
 * Starts jobs under the global job list and toasts once when the job this panel started ends
 * while the panel is shown. One job runs at a time across the panels: while any runs, every panel
 * shows it and holds its Start. An outcome is shown only by the panel that started the job, so a
 * panel never reports what another panel or connection ran.
 */
export function useJobRunner(word: JobWord, texts: JobTexts) {
  const [mine, setMine] = useState<string | null>(null);
  const ownJob = useBackupJobsStore((s): BackupJob | null =>
    mine === null ? null : (s.jobs.find((j) => j.id === mine) ?? null),
  );
  const runningJob = useBackupJobsStore((s): BackupJob | null => {
    const active = s.jobs.find((j) => j.id === s.activeJobId);
    return active?.status === 'running' ? active : null;
  });
  const activeJob = runningJob ?? ownJob;
  const watched = useRef<string | null>(null);
  // Held from pressing Start until the command answers, so one press starts one job.
  const [starting, setStarting] = useState(false);

  useEffect(() => {
    if (ownJob === null || ownJob.id !== watched.current) return;
    if (ownJob.status === 'completed') {
      watched.current = null;
      notify(texts.success, 'success');
    } else if (ownJob.status === 'failed') {
      watched.current = null;
      notify(`${texts.failure}${ownJob.error_message || 'Unknown error'}`, 'error');
    }
  }, [ownJob, texts.success, texts.failure]);

  const start = async (command: () => Promise<string>) => {
    const store = useBackupJobsStore.getState();
    setStarting(true);
    try {
      const id = await command();
      watched.current = id;
      setMine(id);
      store.startJob(id, word);
    } catch (reason) {
      const id = localJobId(word);
      watched.current = id;
      setMine(id);
      store.startJob(id, word);
      store.failJob(id, errorText(reason));
    } finally {
      setStarting(false);
    }
  };

  return { activeJob, running: starting || activeJob?.status === 'running', start };
}

/**
 * The flow the backup and restore panels share: a file path typed or picked, the checks before a
 * start (a path, and for MySQL a database), then the job.
 */
export function useFileJob(
  word: JobWord,
  texts: JobTexts,
  family: Family | null,
  connection: SavedConnection | undefined,
) {
  const runner = useJobRunner(word, texts);
  const [path, setPath] = useState('');

  /** Asks the picker for a path; a cancelled pick keeps the field as it is. */
  const browse = async (pick: () => Promise<string | null>) => {
    try {
      const chosen = await pick();
      if (chosen) setPath(chosen);
    } catch (reason) {
      notify(String(reason), 'error');
    }
  };

  const shown = useViewerSessionStore((s) => jobDatabase(connection, s.session));
  /** For MySQL the database is the schema chosen in the panel, else the one the viewer shows. */
  const targetOf = (schema: string) => (family === 'mysql' && schema !== '' ? schema : shown);

  const startWith = async (command: (path: string, database: string) => Promise<string>, schema = '') => {
    const database = targetOf(schema) ?? '';
    if (path === '') {
      notify('Please select a file path', 'error');
      return;
    }
    if (family === 'mysql' && database === '') {
      notify('MySQL connection has no database selected', 'error');
      return;
    }
    await runner.start(() => command(path, database));
  };

  return { ...runner, path, setPath, browse, startWith, targetOf };
}
