// Every backup, restore and sync job started since the page loaded, followed until its one
// "backup-progress" event.
import { create } from 'zustand';
import { listen } from '../ipc';

export type JobStatus = 'running' | 'completed' | 'failed';

export interface BackupJob {
  id: string;
  /** "dump", "restore" or "sync". */
  type: string;
  status: JobStatus;
  error_message: string | null;
  started_at: string;
  completed_at: string | null;
  connection_id: string;
  format: string | null;
  file_path: string | null;
  source_connection_id: string | null;
  size_bytes: number | null;
}

interface BackupJobsState {
  jobs: BackupJob[];
  activeJobId: string | null;
  progress: number;
  startJob: (id: string, type: string) => void;
  completeJob: (id: string) => void;
  failJob: (id: string, message: string) => void;
  initListener: () => Promise<void>;
}

const now = () => new Date().toISOString();

let subscription: Promise<void> | null = null;

// A quick job can end before its command's answer has been recorded; its outcome waits here for
// `startJob`, or the job would show as running for the rest of the page's life.
type Outcome = { status: 'completed' } | { status: 'failed'; message: string };
const early = new Map<string, Outcome>();
const EARLY_LIMIT = 64;

export const useBackupJobsStore = create<BackupJobsState>()((set, get) => ({
  jobs: [],
  activeJobId: null,
  progress: 0,
  startJob: (id, type) => {
    set((s) => ({
      jobs: [
        ...s.jobs,
        {
          id,
          type,
          status: 'running',
          error_message: null,
          started_at: now(),
          completed_at: null,
          connection_id: '',
          format: null,
          file_path: null,
          source_connection_id: null,
          size_bytes: null,
        },
      ],
      activeJobId: id,
      progress: 0,
    }));
    const outcome = early.get(id);
    if (outcome === undefined) return;
    early.delete(id);
    if (outcome.status === 'completed') get().completeJob(id);
    else get().failJob(id, outcome.message);
  },
  completeJob: (id) =>
    set((s) => ({
      jobs: s.jobs.map((job) => (job.id === id ? { ...job, status: 'completed', completed_at: now() } : job)),
      progress: 100,
    })),
  failJob: (id, message) =>
    set((s) => ({
      jobs: s.jobs.map((job) =>
        job.id === id ? { ...job, status: 'failed', error_message: message, completed_at: now() } : job,
      ),
    })),
  initListener: () => {
    // One subscription for the page's life, however often this is called; a refused one may be tried again.
    subscription ??= listen('backup-progress', ({ payload }) => {
      let outcome: Outcome;
      if (payload.status === 'completed') outcome = { status: 'completed' };
      else if (payload.status === 'failed') outcome = { status: 'failed', message: payload.error || 'Unknown error' };
      else return;
      if (!get().jobs.some((job) => job.id === payload.job_id)) {
        if (early.size >= EARLY_LIMIT) early.delete(early.keys().next().value as string);
        early.set(payload.job_id, outcome);
        return;
      }
      if (outcome.status === 'completed') get().completeJob(payload.job_id);
      else get().failJob(payload.job_id, outcome.message);
    }).then(
      () => undefined,
      (reason: unknown) => {
        subscription = null;
        throw reason;
      },
    );
    return subscription;
  },
}));
