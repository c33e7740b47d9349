// The "Pending Changes" panel over the tab area: every staged entry (Visual or SQL), revert one,
// clear all, and the commit run (button or Ctrl+S).
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../../components/Button';
import { useDismiss } from '../../../components/use-dismiss';
import {
  changeBadge,
  changeLabel,
  changeRowLine,
  changeTarget,
  previewSql,
  updateValueLine,
} from '../../../lib/pending-change-text';
import { commitPendingChanges } from '../../../stores/commit-changes';
import { useConnectionsStore } from '../../../stores/connections-store';
import { usePendingChangesStore, type PendingChange } from '../../../stores/pending-changes-store';
import { useUiStore } from '../../../stores/ui-store';
import { ViewSwitch } from '../object-editor/EditorBar';
import { CheckIcon, CloseIcon, RefreshIcon } from '../viewer-icons';
import './changes.css';

export interface PendingChangesPanelProps {
  /** Runs after a commit run committed at least one entry. */
  onCommitted: () => void;
}

type View = 'visual' | 'sql';

function Elsewhere({ change }: { change: PendingChange }) {
  const name = useConnectionsStore((s) => s.connections.find((c) => c.id === change.connectionId)?.name);
  const where = [name ?? 'another connection', change.database].filter(Boolean).join(' · ');
  return <div className="kv-change__elsewhere">Staged on {where}; commits there</div>;
}

function ChangeEntry({
  change,
  here,
  taken,
  sending,
}: {
  change: PendingChange;
  here: boolean;
  taken: boolean;
  sending: boolean;
}) {
  const removeChange = usePendingChangesStore((s) => s.removeChange);
  const status = sending ? 'sending' : change.status;
  const value = updateValueLine(change);
  const row = changeRowLine(change);
  let mark;
  if (sending) {
    mark = (
      <span className="kv-change__sending" title="Sending">
        <RefreshIcon size={12} className="kv-vspin" /> sending
      </span>
    );
  } else if (change.status === 'committed') {
    mark = (
      <span className="kv-change__mark kv-change__mark--ok" title="Committed" role="img" aria-label="Committed">
        <CheckIcon size={13} />
      </span>
    );
  } else if (change.status === 'failed') {
    // A failed entry can be dropped; a new row's can also be corrected in its grid.
    mark = (
      <>
        <span className="kv-change__mark kv-change__mark--failed" title="Failed" role="img" aria-label="Failed">
          <CloseIcon size={13} />
        </span>
        <button
          type="button"
          className="kv-vbtn kv-vbtn--tiny kv-vbtn--text"
          aria-label="Discard change"
          data-tooltip="Discard change"
          disabled={taken}
          onClick={() => removeChange(change.id)}
        >
          Discard
        </button>
      </>
    );
  } else {
    mark = (
      <button
        type="button"
        className="kv-vbtn kv-vbtn--tiny"
        aria-label="Revert change"
        data-tooltip="Revert change"
        disabled={taken}
        onClick={() => removeChange(change.id)}
      >
        <CloseIcon size={12} />
      </button>
    );
  }
  const badgeClass = change.type === 'rebuild_table' ? ' kv-change__badge--amber' : '';
  return (
    <li
      className={`kv-change kv-change--${status}${here ? '' : ' kv-change--elsewhere'}`}
      data-status={status}
      aria-label={changeLabel(change)}
    >
      <div className="kv-change__head">
        <span className={`kv-change__badge${badgeClass}`}>{changeBadge(change.type)}</span>
        <span className="kv-change__target">{changeTarget(change)}</span>
        {mark}
      </div>
      <div className="kv-change__label">{changeLabel(change)}</div>
      {row !== null && <div className="kv-change__row">{row}</div>}
      {change.type === 'rebuild_table' && <pre className="kv-change__script">{previewSql(change)}</pre>}
      {value && (
        <div className="kv-change__value">
          <s className="kv-muted">
            {value.column}: {value.oldValue}
          </s>{' '}
          → <span className="kv-accent">{value.newValue}</span>
        </div>
      )}
      {change.status === 'failed' && change.error && <div className="kv-change__error">{change.error}</div>}
      {change.status === 'failed' && change.landedBefore && (
        <div className="kv-change__landed">
          {change.landedBefore.length > 0
            ? `Committed before it in this run: ${change.landedBefore.join('; ')}. The entries after it were not sent.`
            : 'Nothing of this run was committed before it; the entries after it were not sent.'}
        </div>
      )}
      {!here && change.status === 'pending' && <Elsewhere change={change} />}
    </li>
  );
}

/** The cards by state, so the tab bar's pending count and the cards on screen add up. */
function countsText(queue: readonly PendingChange[]): string {
  const count = (status: PendingChange['status']) => queue.filter((c) => c.status === status).length;
  const parts = [`${count('pending')} pending`];
  if (count('failed') > 0) parts.push(`${count('failed')} failed`);
  if (count('committed') > 0) parts.push(`${count('committed')} committed`);
  return parts.join(' · ');
}

export function PendingChangesPanel({ onCommitted }: PendingChangesPanelProps) {
  const expanded = usePendingChangesStore((s) => s.changesPanelExpanded);
  const empty = usePendingChangesStore((s) => s.changesQueue.length === 0);
  // Mounted only while open, so every opening starts on Visual.
  return expanded && !empty ? <OpenPanel onCommitted={onCommitted} /> : null;
}

function OpenPanel({ onCommitted }: PendingChangesPanelProps) {
  const queue = usePendingChangesStore((s) => s.changesQueue);
  const connectionId = usePendingChangesStore((s) => s.stagingConnectionId);
  const database = usePendingChangesStore((s) => s.stagingDatabase);
  const taken = usePendingChangesStore((s) => s.takenChangeIds);
  const sending = usePendingChangesStore((s) => s.sendingChangeId);
  const [view, setView] = useState<View>('visual');
  const ref = useRef<HTMLDivElement>(null);
  const isHere = (c: PendingChange) =>
    connectionId !== null && c.connectionId === connectionId && c.database === database;
  const committable = queue.filter((c) => c.status === 'pending' && isHere(c)).length;
  const running = taken.length > 0;
  const pendingOnly = queue.filter((c) => c.status === 'pending');

  const close = useCallback(() => {
    if (usePendingChangesStore.getState().changesPanelExpanded) usePendingChangesStore.getState().toggleChangesPanel();
  }, []);
  useDismiss(ref, true, close, true);

  const commit = useCallback(() => void commitPendingChanges(onCommitted), [onCommitted]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 's') return;
      event.preventDefault();
      // The keys belong to what is on screen: the viewer hidden under Settings, or a dialog over it,
      // must not send the queue.
      if (useUiStore.getState().activeView !== 'db-viewer') return;
      if (document.querySelector('[role="dialog"][aria-modal="true"]')) return;
      commit();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [commit]);

  return (
    <div className="kv-changes" ref={ref} role="region" aria-label="Pending Changes">
      <div className="kv-changes__head">
        <h2 className="kv-changes__title">Pending Changes</h2>
        <span className="kv-changes__counts" data-testid="changes-counts">
          {countsText(queue)}
        </span>
        <ViewSwitch label="Preview" view={view} onView={setView} block="kv-changes" />
      </div>
      {view === 'visual' ? (
        <ul className="kv-changes__list" aria-label="Staged changes">
          {queue.map((c) => (
            <ChangeEntry
              key={c.id}
              change={c}
              here={isHere(c)}
              taken={taken.includes(c.id)}
              sending={sending === c.id}
            />
          ))}
        </ul>
      ) : (
        <div className="kv-changes__list" aria-label="Staged SQL">
          {/* What a commit would still send: committed and failed entries are no statements to run. */}
          {pendingOnly.length === 0 ? (
            <p className="kv-muted kv-changes__none">Nothing pending</p>
          ) : (
            pendingOnly.map((c) => (
              <pre key={c.id} className="kv-changes__sql">
                {previewSql(c)}
              </pre>
            ))
          )}
        </div>
      )}
      <div className="kv-changes__foot">
        <Button variant="ghost" disabled={running} onClick={() => usePendingChangesStore.getState().clearChanges()}>
          Clear All
        </Button>
        <Button variant="primary" disabled={committable === 0 || running} onClick={commit}>
          Commit All ({committable}) <kbd className="kv-changes__kbd">Ctrl+S</kbd>
        </Button>
      </div>
    </div>
  );
}
