// "Export all rows to file": the backend streams the whole query into a CSV, JSON Lines or JSON
// file while the dialog follows the progress events of its own job and can cancel it.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../components/Button';
import { ModalDialog } from '../../../components/ModalDialog';
import { Select } from '../../../components/Select';
import { cancelQuery, errorText, exportQueryToFile, listen, saveFilePicker } from '../../../ipc';
import type { ExportFormat } from '../../../ipc';
import { notify } from '../../../stores/notification-store';

export const STREAM_FORMATS: readonly { value: ExportFormat; label: string; extension: string }[] = [
  { value: 'csv', label: 'CSV', extension: 'csv' },
  { value: 'jsonl', label: 'JSON Lines', extension: 'jsonl' },
  { value: 'json', label: 'JSON', extension: 'json' },
];

function extensionOf(format: ExportFormat): string {
  return STREAM_FORMATS.find((f) => f.value === format)?.extension ?? format;
}

/** A file size as people read it: bytes below 1 KiB, then KB, MB and GB with one decimal. */
export function fileSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

/** The toast after a finished export. */
export function exportDoneMessage(rows: number, bytes: number): string {
  return `Exported ${rows.toLocaleString('en-US')} row${rows === 1 ? '' : 's'} (${fileSizeText(bytes)})`;
}

/** Progress in percent: rows written of the rows the result is known to hold, else nothing to go by. */
export function exportPercent(rows: number, expectedRows: number | null): number {
  if (expectedRows === null || expectedRows <= 0) return 0;
  return Math.min(99, (rows / expectedRows) * 100);
}

function pickFile(format: ExportFormat): Promise<string | null> {
  const extension = extensionOf(format);
  return saveFilePicker({
    defaultPath: `export.${extension}`,
    filters: [{ name: format.toUpperCase(), extensions: [extension] }],
  });
}

export interface QueryExportDialogProps {
  connectionId: string;
  sql: string;
  /** The rows the result holds, when a run of the same text counted them. */
  expectedRows?: number | null;
  onClose: () => void;
}

export default function QueryExportDialog({ connectionId, sql, expectedRows = null, onClose }: QueryExportDialogProps) {
  const [format, setFormat] = useState<ExportFormat>('csv');
  const [path, setPath] = useState('');
  const [running, setRunning] = useState(false);
  const [rows, setRows] = useState(0);
  const [percent, setPercent] = useState(0);
  const [rowsWritten, setRowsWritten] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const jobId = useRef<string | null>(null);
  const mounted = useRef(true);

  // Only the events of this dialog's own export move its bar.
  useEffect(() => {
    mounted.current = true;
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    listen('export-progress', (event) => {
      const p = event.payload;
      if (p.job_id !== jobId.current || p.status !== 'running') return;
      setRows(p.rows);
      setPercent(exportPercent(p.rows, expectedRows));
    }).then(
      (fn) => {
        if (gone) fn().catch(() => {});
        else unlisten = fn;
      },
      () => {},
    );
    return () => {
      gone = true;
      mounted.current = false;
      // The page may already be going away with its bridge.
      if (unlisten) unlisten().catch(() => {});
    };
  }, [expectedRows]);

  const chooseFile = async () => {
    const chosen = await pickFile(format);
    if (chosen !== null && mounted.current) setPath(chosen);
  };

  const runExport = async () => {
    setRunning(true);
    setError(null);
    setRowsWritten(null);
    setRows(0);
    setPercent(0);
    let target = path;
    if (target === '') {
      const chosen = await pickFile(format);
      if (!mounted.current) return;
      if (chosen === null) {
        setRunning(false);
        return;
      }
      target = chosen;
      setPath(chosen);
    }
    const id = `export-${Date.now()}`;
    jobId.current = id;
    try {
      const answer = await exportQueryToFile(connectionId, sql, format, target, id);
      notify(exportDoneMessage(answer.rows_written, answer.bytes_written), 'success');
      if (!mounted.current) return;
      setPercent(100);
      setRowsWritten(answer.rows_written);
    } catch (reason) {
      if (mounted.current && jobId.current === id) setError(errorText(reason));
    } finally {
      if (mounted.current && jobId.current === id) setRunning(false);
    }
  };

  const cancel = async () => {
    try {
      await cancelQuery(connectionId);
    } catch {
      // The export's own failure text says how it ended.
    }
    if (mounted.current) setRunning(false);
  };

  const shown = Math.max(2, percent);
  return (
    <ModalDialog
      open
      onClose={onClose}
      title="Export all rows to file"
      className="kv-export-dialog"
      actions={
        <>
          {running && (
            <Button variant="secondary" onClick={() => void cancel()}>
              Cancel
            </Button>
          )}
          <Button disabled={running} onClick={() => void runExport()}>
            Export
          </Button>
        </>
      }
    >
      <div className="kv-export-dialog__row">
        <Select
          label="Format"
          value={format}
          disabled={running}
          onChange={(value) => setFormat(value as ExportFormat)}
          options={STREAM_FORMATS}
        />
        <Button variant="secondary" disabled={running} onClick={() => void chooseFile()}>
          Choose file…
        </Button>
      </div>
      {path !== '' && (
        <div className="kv-export-dialog__path" data-testid="export-path">
          {path}
        </div>
      )}
      {running && (
        <div className="kv-export-dialog__progress">
          <div
            className="kv-export-dialog__bar"
            role="progressbar"
            aria-label="Export progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(percent)}
          >
            <div className="kv-export-dialog__fill" style={{ width: `${shown}%` }} />
          </div>
          <div className="kv-export-dialog__percent" data-testid="export-percent">
            {Math.round(percent)}%{rows > 0 && ` · ${rows.toLocaleString('en-US')} rows`}
          </div>
        </div>
      )}
      {rowsWritten !== null && !running && (
        <div className="kv-export-dialog__done" data-testid="export-done">
          {rowsWritten} rows written
        </div>
      )}
      {error !== null && (
        <div className="kv-export-dialog__error" role="alert">
          {error}
        </div>
      )}
    </ModalDialog>
  );
}
