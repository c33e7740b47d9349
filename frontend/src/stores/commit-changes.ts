// The commit run of the Pending Changes panel: the pending entries of the open connection and
// database go to `execute_change` one at a time, in staging order, and the run stops at the first
// failure. One run at a time.
import { errorText, executeChange } from '../ipc';
import { changeAltersTree, changeCardName, toChangeRecord } from '../lib/pending-change-text';
import { notify } from './notification-store';
import { dataClock, usePendingChangesStore } from './pending-changes-store';
import { useQueryTabsStore } from './query-tabs-store';
import { useUiStore } from './ui-store';
import { useViewerTreeStore } from './viewer-tree-store';

let running = false;

// How often a run shows its progress: the panel and the table tab are drawn again once per batch
// of answers, not once per entry, so a run of thousands stays linear.
const PROGRESS_MS = 250;

/** True while a commit run is going. */
export function commitRunning(): boolean {
  return running;
}

/**
 * Commits the pending entries staged for the connection and database now open. `afterCommit` runs
 * when at least one entry was committed (the panel's host reloads its table tab there).
 */
export async function commitPendingChanges(afterCommit?: () => void): Promise<void> {
  const connectionId = useUiStore.getState().activeConnectionId;
  if (!connectionId) {
    notify('No active connection', 'error');
    return;
  }
  if (running) return;
  const store = usePendingChangesStore.getState;
  // Entries of another connection or database wait for it; the staging target is the open one.
  const taken = store().stagingConnectionId === connectionId ? store().committableChanges() : [];
  if (taken.length === 0) return;

  running = true;
  const ids = taken.map((c) => c.id);
  let committed = 0;
  const landed: string[] = [];
  let refreshTree = false;
  // The tables the run changed; null once an entry names none (a statement of its own).
  let changedTables: { schema: string; table: string }[] | null = [];
  // Answered entries not yet shown as committed, with the clock of their answer; they stay taken
  // until they are shown.
  let answered: { id: string; at: number }[] = [];
  let shownAt = 0;
  const show = (index: number, sending: string | null) => {
    store().markChangesCommitted(answered);
    answered = [];
    store().setCommitRun(ids.slice(index), sending);
    shownAt = Date.now();
  };
  try {
    let queued = new Map(store().changesQueue.map((c) => [c.id, c]));
    let queuedFrom = store().changesQueue;
    for (const [index, first] of taken.entries()) {
      // The entry as it stands now: a removed one is not sent.
      if (store().changesQueue !== queuedFrom) {
        queuedFrom = store().changesQueue;
        queued = new Map(queuedFrom.map((c) => [c.id, c]));
      }
      const entry = queued.get(first.id);
      if (!entry || entry.status !== 'pending') continue;
      if (shownAt === 0 || Date.now() - shownAt >= PROGRESS_MS) show(index, entry.id);
      try {
        await executeChange(connectionId, toChangeRecord(entry));
      } catch (reason) {
        const message = errorText(reason);
        show(index, entry.id);
        store().markChangeFailed(entry.id, message);
        // The card says what of this run is already in the database.
        store().updateChange(entry.id, { landedBefore: landed });
        notify(`Change failed: ${message}`, 'error');
        break;
      }
      answered.push({ id: entry.id, at: dataClock() });
      committed += 1;
      landed.push(changeCardName(entry));
      if (entry.schema !== undefined && entry.table !== undefined)
        changedTables?.push({ schema: entry.schema, table: entry.table });
      else changedTables = null;
      if (entry.type === 'drop_table') {
        show(index + 1, null);
        useQueryTabsStore.getState().closeTabsForTable(entry.schema ?? '', entry.table ?? '');
      }
      if (changeAltersTree(entry)) refreshTree = true;
    }
  } finally {
    running = false;
    store().markChangesCommitted(answered);
    store().setCommitRun([], null);
  }

  if (committed > 0) {
    // Every tab showing a changed table reads it again, not only the one on screen.
    useQueryTabsStore.getState().reloadCommittedTables(changedTables);
    afterCommit?.();
    notify(`${committed} change(s) committed`, 'success');
  }
  if (refreshTree) {
    const tree = useViewerTreeStore.getState();
    void tree.refreshTree(connectionId, tree.currentSchema).catch(() => {});
  }
}
