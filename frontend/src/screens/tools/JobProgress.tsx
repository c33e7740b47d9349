import { Button } from '../../components/Button';
import type { BackupJob, JobStatus } from '../../stores/backup-jobs-store';

export interface JobProgressProps {
  percent: number;
  word: string;
  status: JobStatus;
  error: string | null;
}

const STATUS_TEXT: Record<JobStatus, string> = {
  running: 'In progress...',
  completed: 'Completed',
  failed: 'Failed',
};

/** The active job's state; jobs cannot be cancelled, so there is no action here. */
export function JobProgress({ percent, word, status, error }: JobProgressProps) {
  const width = Math.min(100, Math.max(0, percent));
  return (
    <div className="kv-job-progress" data-testid="backup-progress">
      <div className="kv-job-progress__head">
        <span className="kv-job-progress__word">{word.charAt(0).toUpperCase() + word.slice(1)}</span>
        <span className="kv-job-progress__status">{STATUS_TEXT[status]}</span>
      </div>
      <div className="kv-job-progress__track">
        <div
          className={`kv-job-progress__fill${status === 'failed' ? ' kv-job-progress__fill--failed' : ''}`}
          data-testid="progress-bar-fill"
          style={{ width: `${width}%` }}
        />
      </div>
      {status === 'failed' && error ? <p className="kv-job-progress__error">{error}</p> : null}
    </div>
  );
}

/** 100 once completed, 50 while running or after a failure. */
export function jobPercent(status: JobStatus): number {
  return status === 'completed' ? 100 : 50;
}

/** Below a job form: the active job's progress, once there is one, and the button that starts a job. */
export function JobActions({
  job,
  word,
  running,
  ready,
  label,
  runningLabel,
  onStart,
}: {
  job: BackupJob | null;
  word: string;
  running: boolean;
  /** Whether the form holds all a job needs. */
  ready: boolean;
  label: string;
  runningLabel: string;
  onStart: () => void;
}) {
  return (
    <>
      {job ? (
        <JobProgress percent={jobPercent(job.status)} word={word} status={job.status} error={job.error_message} />
      ) : null}
      <div className="kv-tools-actions">
        <Button disabled={running || !ready} onClick={onStart}>
          {running ? runningLabel : label}
        </Button>
      </div>
    </>
  );
}
