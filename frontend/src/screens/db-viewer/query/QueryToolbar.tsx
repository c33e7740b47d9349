import { useState } from 'react';
import { runsOnApple } from '../../../lib/shortcuts';
import { FormatIcon, PlayIcon, SaveIcon, StopIcon } from '../viewer-icons';
import { QueryHistoryMenu } from '../library/QueryHistoryMenu';
import { SaveQueryDialog } from '../library/SaveQueryDialog';

export const ENGINE_LABELS: Readonly<Record<string, string>> = {
  postgresql: 'PostgreSQL',
  mysql: 'MySQL',
  mariadb: 'MariaDB',
  sqlite: 'SQLite',
  redis: 'Redis',
};

export interface QueryToolbarProps {
  onRun: () => void;
  onFormat: () => void;
  connectionId: string;
  onRestore: (text: string) => void;
  onRunFromHistory: (text: string) => void;
  dbType: string;
  readOnly?: boolean;
  isRunning: boolean;
  onCancel: () => void;
  queryText: string;
}

export function QueryToolbar(props: QueryToolbarProps) {
  const {
    onRun,
    onFormat,
    connectionId,
    onRestore,
    onRunFromHistory,
    dbType,
    readOnly = false,
    isRunning,
    onCancel,
    queryText,
  } = props;
  const [saveOpen, setSaveOpen] = useState(false);
  const shortcut = runsOnApple() ? '⌘ + ⏎' : 'Ctrl + Enter';
  return (
    <div
      className={`kv-query-toolbar${isRunning ? ' kv-query-toolbar--running' : ''}`}
      role="toolbar"
      aria-label="Query"
    >
      <button
        type="button"
        className="kv-button kv-button--primary kv-vbutton--small"
        disabled={readOnly}
        data-tooltip={shortcut}
        onClick={onRun}
      >
        <PlayIcon size={13} /> Run Query
      </button>
      {isRunning && (
        <button
          type="button"
          className="kv-button kv-vbutton--danger kv-vbutton--small"
          data-tooltip="Cancel running query"
          onClick={onCancel}
        >
          <StopIcon size={13} /> Cancel
        </button>
      )}
      <QueryHistoryMenu
        connectionId={connectionId}
        restoreQueryText={onRestore}
        runQueryFromHistory={onRunFromHistory}
      />
      <button
        type="button"
        className="kv-vbtn"
        aria-label="Auto format query"
        data-tooltip="Auto format query"
        disabled={readOnly}
        onClick={onFormat}
      >
        <FormatIcon size={15} />
      </button>
      <button
        type="button"
        className="kv-vbtn"
        aria-label="Save query"
        data-tooltip="Save query"
        disabled={readOnly || queryText.trim() === ''}
        onClick={() => setSaveOpen(true)}
      >
        <SaveIcon size={15} />
      </button>
      <span className="kv-query-toolbar__spacer" />
      <span className="kv-engine-badge">{(ENGINE_LABELS[dbType] ?? dbType).toUpperCase()}</span>
      <SaveQueryDialog
        open={saveOpen}
        onClose={() => setSaveOpen(false)}
        connectionId={connectionId}
        queryText={queryText}
      />
    </div>
  );
}
