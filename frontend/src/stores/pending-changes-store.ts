// The changes staged in the viewer and not yet committed: cell edits, row inserts and deletes, and
// statements handed over by other screens. Each entry remembers the connection and database it was
// staged for, and a commit runs it only there.
import { create } from 'zustand';
import type { ChangeType, DiffItem, JsonObject, JsonValue } from '../ipc';
import { locatorKey } from '../lib/table-grid';
import type { StagedChangeFields } from '../lib/pending-change-text';

export type ChangeStatus = 'pending' | 'committed' | 'failed';

/** What is staged: the change itself, as the commit sends it and the panel shows it. */
export interface PendingChange extends StagedChangeFields {
  status: ChangeStatus;
  /** What the change was staged against: a commit runs it only there. */
  connectionId: string | null;
  database: string | null;
  error?: string;
  /** A failed entry: the labels of the entries its run committed before it. */
  landedBefore?: string[];
  /** `dataClock` at the commit: a page asked for later already holds the change. */
  committedAt?: number;
}

export interface NewChange {
  type: ChangeType;
  sql?: string;
  schema?: string;
  table?: string;
  primaryKey?: JsonObject;
  oldData?: JsonObject | null;
  newData?: JsonObject | null;
  columns?: string[];
  rows?: JsonValue[][];
  cascade?: boolean;
  searchPath?: string;
  description?: string | null;
}

export interface CellEdit {
  schema: string;
  table: string;
  primaryKey: JsonObject;
  oldData: JsonObject;
  newData: JsonObject;
}

interface PendingChangesFields {
  changesQueue: PendingChange[];
  changesPanelExpanded: boolean;
  /** The open connection and its database, stamped on every staged change. */
  stagingConnectionId: string | null;
  stagingDatabase: string | null;
  /** The entries a commit run has taken and not answered yet; none while no run goes on. */
  takenChangeIds: readonly string[];
  /** The entry whose `execute_change` is on its way. */
  sendingChangeId: string | null;
}

/** One loaded row to stage a delete for: its locator and every column's value as loaded. */
export interface RowDelete {
  primaryKey: JsonObject;
  oldData: JsonObject;
}

export interface PendingChangesState extends PendingChangesFields {
  setStagingTarget: (connectionId: string | null, database: string | null) => void;
  addChange: (fields: NewChange) => void;
  stageCellEdit: (edit: CellEdit) => void;
  /** Stages a new row with no column set: the ones the user sets later are all it inserts. */
  stageInsertRow: (schema: string, table: string) => string;
  /** Sets one column of a staged new row. */
  setNewRowValue: (id: string, column: string, value: JsonValue) => void;
  /** One delete per row, in the order given. */
  stageRowDeletes: (schema: string, table: string, rows: readonly RowDelete[]) => void;
  updateChange: (id: string, fields: Partial<PendingChange>) => void;
  removeChange: (id: string) => void;
  clearChanges: () => void;
  markChangeCommitted: (id: string) => void;
  /** Marks several entries committed in one update of the queue, each at the clock of its answer. */
  markChangesCommitted: (done: readonly { id: string; at: number }[]) => void;
  markChangeFailed: (id: string, message: string) => void;
  /**
   * One entry per safe item, its statements together. On PostgreSQL `searchPath` is the target
   * schema: the entry runs in one transaction with that path for the transaction only, instead of
   * the item's own lines that set and reset the session's path.
   */
  addDiffItems: (items: readonly DiffItem[], searchPath?: string) => void;
  toggleChangesPanel: () => void;
  /** The pending entries a commit may run now: staged for the open connection and database. */
  committableChanges: () => PendingChange[];
  /** Marks the entries a commit run has taken (empty when it ends) and the one being sent. */
  setCommitRun: (taken: readonly string[], sending: string | null) => void;
  /** Empties the queue and starts the entry numbers again. */
  reset: () => void;
}

const initialFields = (): PendingChangesFields => ({
  changesQueue: [],
  changesPanelExpanded: true,
  stagingConnectionId: null,
  stagingDatabase: null,
  takenChangeIds: [],
  sendingChangeId: null,
});

let changeCounter = 0;
let clock = 0;

/**
 * One step of a clock shared by commits and page loads: a page whose request started after an
 * entry's commit shows what the server made of it, so the entry is no longer drawn over it.
 */
export function dataClock(): number {
  clock += 1;
  return clock;
}

function nextChangeId(): string {
  changeCounter += 1;
  return `ch-${changeCounter}`;
}

/** An item's statements without the lines around them that set and reset the session's search path. */
function withoutSessionPath(sql: readonly string[]): readonly string[] {
  const wrapped = sql.length >= 2 && sql[0]!.startsWith('SET search_path TO ') && sql.at(-1) === 'RESET search_path;';
  return wrapped ? sql.slice(1, -1) : sql;
}

/** True while any staged change still waits for a commit. */
export function hasPendingChanges(queue: readonly PendingChange[]): boolean {
  return queue.some((c) => c.status === 'pending');
}

export const usePendingChangesStore = create<PendingChangesState>()((set, get) => {
  const patchChange = (id: string, patch: Partial<PendingChange>) =>
    set((s) => ({ changesQueue: s.changesQueue.map((c) => (c.id === id ? { ...c, ...patch } : c)) }));

  const makeChange = (fields: NewChange): PendingChange => {
    const s = get();
    const change: PendingChange = {
      id: nextChangeId(),
      type: fields.type,
      sql: fields.sql ?? '',
      oldData: fields.oldData ?? null,
      newData: fields.newData ?? null,
      status: 'pending',
      description: fields.description ?? null,
      connectionId: s.stagingConnectionId,
      database: s.stagingDatabase,
    };
    if (fields.schema !== undefined) change.schema = fields.schema;
    if (fields.table !== undefined) change.table = fields.table;
    if (fields.primaryKey !== undefined) change.primaryKey = fields.primaryKey;
    if (fields.searchPath !== undefined) change.searchPath = fields.searchPath;
    if (fields.columns !== undefined) change.columns = fields.columns;
    if (fields.rows !== undefined) change.rows = fields.rows;
    if (fields.cascade) change.cascade = true;
    return change;
  };

  return {
    ...initialFields(),

    setStagingTarget: (connectionId, database) => set({ stagingConnectionId: connectionId, stagingDatabase: database }),

    addChange: (fields) => {
      const change = makeChange(fields);
      set((s) => ({ changesQueue: [...s.changesQueue, change] }));
    },

    stageInsertRow: (schema, table) => {
      const change = makeChange({
        type: 'insert',
        schema,
        table,
        primaryKey: {},
        newData: {},
        description: `Insert row into ${table}`,
      });
      set((s) => ({ changesQueue: [...s.changesQueue, change] }));
      return change.id;
    },

    // A failed new row that the user corrects waits for the next commit again.
    setNewRowValue: (id, column, value) =>
      set((s) => ({
        changesQueue: s.changesQueue.map((c) => {
          if (c.id !== id || c.type !== 'insert' || c.status === 'committed') return c;
          const next: PendingChange = { ...c, status: 'pending', newData: { ...(c.newData ?? {}), [column]: value } };
          delete next.error;
          return next;
        }),
      })),

    stageRowDeletes: (schema, table, rows) => {
      const added = rows.map((row) =>
        makeChange({
          type: 'delete',
          schema,
          table,
          primaryKey: row.primaryKey,
          oldData: row.oldData,
          description: `Delete row from ${table}`,
        }),
      );
      if (added.length > 0) set((s) => ({ changesQueue: [...s.changesQueue, ...added] }));
    },

    stageCellEdit: (edit) => {
      const column = Object.keys(edit.newData)[0];
      const key = JSON.stringify(edit.primaryKey);
      const s = get();
      const existing = s.changesQueue.find(
        (c) =>
          c.type === 'update' &&
          c.status === 'pending' &&
          c.schema === edit.schema &&
          c.table === edit.table &&
          JSON.stringify(c.primaryKey) === key &&
          c.newData !== null &&
          Object.keys(c.newData)[0] === column &&
          c.connectionId === s.stagingConnectionId &&
          c.database === s.stagingDatabase &&
          // A commit run has it: a later edit becomes an entry of its own, never lost in flight.
          !s.takenChangeIds.includes(c.id),
      );
      if (existing) {
        patchChange(existing.id, { newData: edit.newData });
        return;
      }
      get().addChange({
        type: 'update',
        schema: edit.schema,
        table: edit.table,
        primaryKey: edit.primaryKey,
        oldData: edit.oldData,
        newData: edit.newData,
      });
    },

    updateChange: (id, fields) => patchChange(id, fields),
    // An entry a commit run has taken stays until its answer is in.
    removeChange: (id) =>
      set((s) => (s.takenChangeIds.includes(id) ? {} : { changesQueue: s.changesQueue.filter((c) => c.id !== id) })),
    clearChanges: () => set({ changesQueue: [] }),
    markChangeCommitted: (id) => patchChange(id, { status: 'committed', committedAt: dataClock() }),
    markChangesCommitted: (done) => {
      if (done.length === 0) return;
      const at = new Map(done.map((d) => [d.id, d.at]));
      set((s) => ({
        changesQueue: s.changesQueue.map((c) => {
          const when = at.get(c.id);
          return when === undefined ? c : { ...c, status: 'committed', committedAt: when };
        }),
      }));
    },
    markChangeFailed: (id, message) => patchChange(id, { status: 'failed', error: message }),

    addDiffItems: (items, searchPath) => {
      const added: PendingChange[] = [];
      for (const item of items) {
        if (item.destructive || item.sync_sql.length === 0) continue;
        const statements = searchPath === undefined ? item.sync_sql : withoutSessionPath(item.sync_sql);
        added.push(
          makeChange({
            type: 'ddl',
            sql: statements.join('\n'),
            ...(searchPath !== undefined ? { searchPath } : {}),
            description: `Schema diff: ${item.object_type} ${item.name} (${item.kind})`,
          }),
        );
      }
      if (added.length > 0) set((s) => ({ changesQueue: [...s.changesQueue, ...added] }));
    },

    setCommitRun: (taken, sending) => set({ takenChangeIds: [...taken], sendingChangeId: sending }),

    toggleChangesPanel: () => set((s) => ({ changesPanelExpanded: !s.changesPanelExpanded })),

    committableChanges: () => {
      const s = get();
      return s.changesQueue.filter(
        (c) =>
          c.status === 'pending' &&
          s.stagingConnectionId !== null &&
          c.connectionId === s.stagingConnectionId &&
          c.database === s.stagingDatabase,
      );
    },

    reset: () => {
      changeCounter = 0;
      set(initialFields());
    },
  };
});

/** What the grid draws over one table's loaded rows, looked up by the rows' locator keys. */
export interface StagedOverlay {
  /**
   * Staged update values: locator key, then column, then value. Pending and failed entries, and
   * committed ones the shown page was asked for before.
   */
  values: Map<string, Map<string, JsonValue>>;
  /** The columns of pending updates, by locator key. */
  pending: Map<string, Set<string>>;
  /** The columns whose shown value is a failed update's, by locator key. */
  failed: Map<string, Set<string>>;
  /** Locator keys of rows with a pending delete. */
  deleted: Set<string>;
  /** New rows of the table not yet inserted (pending or failed), in queue order. */
  newRows: PendingChange[];
}

const markColumn = (marks: Map<string, Set<string>>, key: string, column: string, on: boolean) => {
  const cols = marks.get(key) ?? new Set<string>();
  if (on) cols.add(column);
  else cols.delete(column);
  if (cols.size > 0) marks.set(key, cols);
  else marks.delete(key);
};

/**
 * The overlay of one table from the entries staged for the open connection and database.
 * `loadedAt` is the `dataClock` at the request of the shown page (none: a page from before any commit).
 */
export function stagedOverlay(
  queue: readonly PendingChange[],
  schema: string,
  table: string,
  connectionId: string | null,
  database: string | null,
  loadedAt?: number,
): StagedOverlay {
  const overlay: StagedOverlay = {
    values: new Map(),
    pending: new Map(),
    failed: new Map(),
    deleted: new Set(),
    newRows: [],
  };
  for (const c of queue) {
    if (c.schema !== schema || c.table !== table) continue;
    if (c.connectionId !== connectionId || c.database !== database) continue;
    // A new row whose insert failed stays on screen with its values, to be corrected.
    if (c.type === 'insert' && c.status !== 'committed') overlay.newRows.push(c);
    if (!c.primaryKey || Object.keys(c.primaryKey).length === 0) continue;
    const key = locatorKey(c.primaryKey);
    if (c.type === 'delete' && c.status === 'pending') overlay.deleted.add(key);
    if (c.type !== 'update' || !c.newData) continue;
    // A committed change the shown page was asked for after is in that page as the server holds it.
    if (c.status === 'committed' && loadedAt !== undefined && (c.committedAt ?? 0) < loadedAt) continue;
    const column = Object.keys(c.newData)[0];
    if (column === undefined) continue;
    const values = overlay.values.get(key) ?? new Map<string, JsonValue>();
    values.set(column, c.newData[column] ?? null);
    overlay.values.set(key, values);
    markColumn(overlay.pending, key, column, c.status === 'pending');
    markColumn(overlay.failed, key, column, c.status === 'failed');
  }
  return overlay;
}
