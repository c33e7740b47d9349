// Compares a source connection's schema with this connection's and stages the safe statements
// into the viewer's pending changes. All state is the screen's own.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type UIEvent,
} from 'react';
import {
  compareSchemas,
  dbConnect,
  dbDisconnect,
  getDatabases,
  getSchemas,
  type DiffItem,
  type SchemaDiffResult,
} from '../../ipc';
import { errorText } from '../../ipc/error-text';
import { Button } from '../../components/Button';
import { useConnectionsStore } from '../../stores/connections-store';
import { usePendingChangesStore } from '../../stores/pending-changes-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';
import { connectConfigOf, useViewerSessionStore } from '../../stores/viewer-session-store';
import { jobDatabase } from '../../lib/job-database';
import { SessionPasswordPrompt } from '../db-viewer';
import './schema-compare.css';

export const GROUP_ORDER = ['enum', 'sequence', 'table', 'column', 'constraint', 'index', 'view'] as const;
const GROUP_TITLES: Record<string, string> = {
  enum: 'enums',
  sequence: 'sequences',
  table: 'tables',
  column: 'columns',
  constraint: 'constraints',
  index: 'indexes',
  view: 'views',
};
const FLAT_LIMIT = 200;
const ITEM_HEIGHT = 96;
const OVERSCAN = 8;

function compareFamily(dbType: string | undefined): string {
  if (dbType === undefined) return 'postgresql';
  return dbType === 'mysql' || dbType === 'mariadb' ? 'mysql' : dbType;
}

const isSafe = (item: DiffItem) => !item.destructive && item.sync_sql.length > 0;

function copy(text: string) {
  void navigator.clipboard?.writeText(text).catch(() => {});
}

function ItemCard({ item }: { item: DiffItem }) {
  const sql = item.sync_sql;
  return (
    <article className="kv-diff-card" data-testid="diff-item">
      <div className="kv-diff-card__head">
        <span className={`kv-diff-badge kv-diff-badge--${item.kind}`}>{item.kind}</span>
        <span className="kv-diff-card__name">{item.name}</span>
        {item.destructive ? (
          <span className="kv-diff-card__destructive">
            <span aria-hidden="true">⚠</span> Destructive — copy only
          </span>
        ) : null}
      </div>
      {item.detail.map((d, i) => (
        <div key={i} className="kv-diff-detail">
          {d.label}: <s>{d.old === '' ? '∅' : d.old}</s> → {d.new === '' ? '∅' : d.new}
        </div>
      ))}
      {sql.length > 0 ? (
        <details className="kv-diff-sql">
          <summary>SQL</summary>
          <pre>{sql.join('\n')}</pre>
          <Button variant="ghost" onClick={() => copy(sql.join('\n'))}>
            Copy
          </Button>
        </details>
      ) : null}
    </article>
  );
}

/** One card of the virtual list, placed at `top`, reporting its height whenever it changes. */
function MeasuredRow({
  index,
  top,
  onSize,
  children,
}: {
  index: number;
  top: number;
  onSize: (index: number, height: number) => void;
  children: ReactNode;
}) {
  const row = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    const report = () => onSize(index, el.offsetHeight);
    report();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(report);
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [index, onSize]);
  // flow-root keeps the card's margins inside the measured box.
  return (
    <div ref={row} style={{ position: 'absolute', top, left: 0, right: 0, display: 'flow-root' }}>
      {children}
    </div>
  );
}

/** The first index whose row ends below `y` (rows end at offsets[i + 1]). */
function rowAt(offsets: number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((offsets[mid + 1] ?? 0) > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * Only the cards in view exist. Each is placed below the measured heights of those before it (an
 * estimate for cards not yet seen), so an opened "SQL" section moves the cards after it down.
 */
function VirtualItems({ items }: { items: DiffItem[] }) {
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(0);
  const [sizes, setSizes] = useState<ReadonlyMap<number, number>>(() => new Map());
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight);
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);
  const onSize = useCallback((index: number, size: number) => {
    setSizes((known) => (known.get(index) === size ? known : new Map(known).set(index, size)));
  }, []);
  const offsets = useMemo(() => {
    const out = [0];
    for (let i = 0; i < items.length; i++) out.push((out[i] ?? 0) + (sizes.get(i) ?? ITEM_HEIGHT));
    return out;
  }, [items.length, sizes]);
  const first = Math.max(0, rowAt(offsets, scrollTop) - OVERSCAN);
  const last = Math.min(items.length, rowAt(offsets, scrollTop + height) + 1 + OVERSCAN);
  return (
    <div
      ref={box}
      className="kv-diff-virtual"
      onScroll={(e: UIEvent<HTMLDivElement>) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <div style={{ height: offsets[items.length], position: 'relative' }}>
        {items.slice(first, last).map((item, i) => (
          <MeasuredRow key={first + i} index={first + i} top={offsets[first + i] ?? 0} onSize={onSize}>
            <ItemCard item={item} />
          </MeasuredRow>
        ))}
      </div>
    </div>
  );
}

export function SchemaCompare({ connectionId }: { connectionId: string }) {
  const connections = useConnectionsStore((s) => s.connections);
  const own = connections.find((c) => c.id === connectionId);
  const family = compareFamily(own?.db_type);
  const candidates = connections.filter((c) => c.id !== connectionId && compareFamily(c.db_type) === family);

  const [sourceId, setSourceId] = useState('');
  // The target is the viewer's own session; a source is opened on its saved database. On MySQL the
  // compared schemas are databases themselves.
  const targetDatabase = useViewerSessionStore((s) => jobDatabase(own, s.session));
  const sourceDatabase = jobDatabase(
    connections.find((c) => c.id === sourceId),
    null,
  );
  const [schemas, setSchemas] = useState<string[]>([]);
  const [sourceSchema, setSourceSchema] = useState('');
  // The viewer's schema, fixed for the life of the screen once known: a screen opened while the
  // viewer is still connecting takes it when it arrives instead of keeping the fallback.
  const viewerSchema = useViewerTreeStore((s) => s.currentSchema);
  const [fixedSchema, setFixedSchema] = useState<string | null>(viewerSchema);
  if (fixedSchema === null && viewerSchema !== null) setFixedSchema(viewerSchema);
  const targetSchema = fixedSchema ?? 'public';
  const [result, setResult] = useState<SchemaDiffResult | null>(null);
  // A new result starts its list's measurements afresh.
  const [resultSerial, setResultSerial] = useState(0);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [prompting, setPrompting] = useState<{ id: string; name: string } | null>(null);
  const live = useRef(true);
  const choice = useRef(0);
  // The source this screen opened; closed again when another is chosen or the screen is left.
  const opened = useRef<string | null>(null);

  const closeOpened = () => {
    const id = opened.current;
    opened.current = null;
    // The viewer's own session stays open.
    if (id !== null && id !== useViewerTreeStore.getState().connectionId) dbDisconnect(id).catch(() => {});
  };

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      closeOpened();
    };
  }, []);

  const current = (ticket: number) => live.current && ticket === choice.current;

  // Opens the source as the viewer opens a connection: stored password, the prompt, SSH secrets.
  const openSource = async (id: string, ticket: number): Promise<boolean> => {
    const saved = connections.find((c) => c.id === id);
    if (!saved) return false;
    const config = await connectConfigOf(saved);
    if (!current(ticket)) return false;
    if (config === null) {
      setPrompting({ id, name: saved.name });
      return false;
    }
    await dbConnect(id, config);
    opened.current = id;
    if (!current(ticket)) {
      // Chosen away or left meanwhile: nothing uses it.
      closeOpened();
      return false;
    }
    return true;
  };

  const loadSource = async (id: string, ticket: number) => {
    const sourceFamily = compareFamily(connections.find((c) => c.id === id)?.db_type);
    try {
      if (!(await openSource(id, ticket))) return;
      const list =
        sourceFamily === 'mysql' ? await getDatabases(id) : sourceFamily === 'sqlite' ? ['main'] : await getSchemas(id);
      if (!current(ticket)) return;
      setSchemas(list);
      setSourceSchema(list[0] ?? '');
    } catch (reason) {
      if (!current(ticket)) return;
      setError(`Source connection failed: ${errorText(reason)}`);
    }
  };

  const chooseSource = (id: string) => {
    const ticket = ++choice.current;
    closeOpened();
    setPrompting(null);
    setSourceId(id);
    setSourceSchema('');
    setSchemas([]);
    if (id === '') return;
    const sourceFamily = compareFamily(connections.find((c) => c.id === id)?.db_type);
    setSourceSchema(sourceFamily === 'mysql' ? '' : sourceFamily === 'sqlite' ? 'main' : 'public');
    void loadSource(id, ticket);
  };

  const submitPassword = (password: string) => {
    const asked = prompting;
    setPrompting(null);
    if (asked === null || asked.id !== sourceId) return;
    useConnectionsStore.getState().setSessionPassword(asked.id, password);
    void loadSource(asked.id, choice.current);
  };

  const firstCandidate = candidates[0]?.id;
  useEffect(() => {
    // With nothing chosen the first candidate is taken, on opening and after the empty entry.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (sourceId === '' && firstCandidate !== undefined) chooseSource(firstCandidate);
    // chooseSource is recreated each render; the choice depends only on these two.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sourceId, firstCandidate]);

  const run = async () => {
    if (sourceId === '' || sourceSchema === '' || targetSchema === '') return;
    setRunning(true);
    setError(null);
    try {
      const answer = await compareSchemas(sourceId, sourceSchema, connectionId, targetSchema);
      if (live.current) {
        setResult(answer);
        setResultSerial((n) => n + 1);
      }
    } catch (reason) {
      if (live.current) setError(errorText(reason));
    } finally {
      if (live.current) setRunning(false);
    }
  };

  const items = result?.items ?? [];
  const safeCount = items.filter(isSafe).length;
  // The pending-changes queue runs no DDL on MySQL/MariaDB: a staged statement could only fail.
  const canStage = family !== 'mysql';
  // On PostgreSQL each item runs in its own transaction with the target schema as its search path.
  const stage = () =>
    usePendingChangesStore.getState().addDiffItems(items, family === 'postgresql' ? targetSchema : undefined);
  const copyAll = () => copy(items.flatMap((item) => item.sync_sql).join('\n'));

  let report = null;
  if (result !== null) {
    if (items.length === 0) report = <p className="kv-diff-empty">Schemas are identical — no differences found.</p>;
    else if (items.length > FLAT_LIMIT) report = <VirtualItems key={resultSerial} items={items} />;
    else
      report = GROUP_ORDER.map((type) => {
        const group = items.filter((i) => i.object_type === type);
        if (group.length === 0) return null;
        return (
          <section key={type} className="kv-diff-group">
            <h3 className="kv-diff-group__title">{GROUP_TITLES[type]}</h3>
            {group.map((item, i) => (
              <ItemCard key={i} item={item} />
            ))}
          </section>
        );
      });
  }

  return (
    <section className="kv-diff" aria-label="Schema Diff">
      <p className="kv-diff__intro">
        <span aria-hidden="true">⇄</span> Compare a source connection&apos;s schema against this connection (same engine
        family).
      </p>
      <p className="kv-diff__route" data-testid="diff-route">
        {sourceId !== '' ? (
          <span>
            Source: {connections.find((c) => c.id === sourceId)?.name ?? sourceId} ·{' '}
            {(family === 'mysql' ? sourceSchema : sourceDatabase) || 'no database'}
          </span>
        ) : null}{' '}
        <span>
          Target: {own?.name ?? connectionId} · {(family === 'mysql' ? targetSchema : targetDatabase) || 'no database'}
        </span>
      </p>
      <div className="kv-diff__controls">
        <select
          className="kv-select"
          aria-label="Source connection"
          value={sourceId}
          onChange={(e) => chooseSource(e.target.value)}
        >
          <option value="">Source connection…</option>
          {candidates.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
        <select
          className="kv-select"
          aria-label="Source schema"
          value={sourceSchema}
          disabled={sourceId === ''}
          onChange={(e) => setSourceSchema(e.target.value)}
        >
          {schemas.includes(sourceSchema) ? null : <option value={sourceSchema}>{sourceSchema}</option>}
          {schemas.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
        <span aria-hidden="true">→</span>
        <select className="kv-select" aria-label="Target schema" value={targetSchema} onChange={() => {}}>
          <option value={targetSchema}>{targetSchema}</option>
        </select>
        <Button disabled={running || sourceId === '' || sourceSchema === ''} onClick={() => void run()}>
          <span aria-hidden="true">▶</span> {running ? 'Diffing…' : 'Run diff'}
        </Button>
        {safeCount > 0 && canStage ? (
          <Button variant="secondary" onClick={stage}>
            Stage {safeCount} safe item{safeCount === 1 ? '' : 's'}
          </Button>
        ) : null}
        {items.length > 0 ? (
          <Button variant="secondary" onClick={copyAll}>
            <span aria-hidden="true">⧉</span> Copy all SQL
          </Button>
        ) : null}
      </div>
      {safeCount > 0 && !canStage ? (
        <p className="kv-diff__note">
          Staging is not offered on MySQL/MariaDB: the pending changes cannot run DDL on this connection. Copy the SQL
          and run it in a query tab.
        </p>
      ) : null}
      {result?.truncated ? (
        <p className="kv-diff__warning">
          <span aria-hidden="true">⚠</span> Snapshot capped at 5,000 objects per side — report is truncated.
        </p>
      ) : null}
      {error !== null ? (
        <p className="kv-diff__error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="kv-diff__report">{report}</div>
      <SessionPasswordPrompt
        open={prompting !== null}
        connectionName={prompting?.name ?? ''}
        onSubmit={submitPassword}
        onCancel={() => setPrompting(null)}
      />
    </section>
  );
}
