// Compares a source connection's schema with this connection's and stages the safe statements
// into the viewer's pending changes. All state is the screen's own.
import { useEffect, useRef, useState, type UIEvent } from 'react';
import { compareSchemas, getDatabases, getSchemas, type DiffItem, type SchemaDiffResult } from '../../ipc';
import { errorText } from '../../ipc/error-text';
import { Button } from '../../components/Button';
import { useConnectionsStore } from '../../stores/connections-store';
import { usePendingChangesStore } from '../../stores/pending-changes-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';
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

/** Only the cards in view exist; a fixed estimate per card is enough to place them. */
function VirtualItems({ items }: { items: DiffItem[] }) {
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(0);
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
  const first = Math.max(0, Math.floor(scrollTop / ITEM_HEIGHT) - OVERSCAN);
  const last = Math.min(items.length, Math.ceil((scrollTop + height) / ITEM_HEIGHT) + OVERSCAN);
  return (
    <div
      ref={box}
      className="kv-diff-virtual"
      onScroll={(e: UIEvent<HTMLDivElement>) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <div style={{ height: items.length * ITEM_HEIGHT, position: 'relative' }}>
        {items.slice(first, last).map((item, i) => (
          <div key={first + i} style={{ position: 'absolute', top: (first + i) * ITEM_HEIGHT, left: 0, right: 0 }}>
            <ItemCard item={item} />
          </div>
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
  const [schemas, setSchemas] = useState<string[]>([]);
  const [sourceSchema, setSourceSchema] = useState('');
  const [targetSchema] = useState(() => useViewerTreeStore.getState().currentSchema ?? 'public');
  const [result, setResult] = useState<SchemaDiffResult | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const choice = useRef(0);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const chooseSource = (id: string) => {
    const ticket = ++choice.current;
    setSourceId(id);
    setSourceSchema('');
    setSchemas([]);
    if (id === '') return;
    const sourceFamily = compareFamily(connections.find((c) => c.id === id)?.db_type);
    setSourceSchema(sourceFamily === 'mysql' ? '' : sourceFamily === 'sqlite' ? 'main' : 'public');
    const request =
      sourceFamily === 'mysql'
        ? getDatabases(id)
        : sourceFamily === 'sqlite'
          ? Promise.resolve(['main'])
          : getSchemas(id);
    request.then(
      (list) => {
        if (!live.current || ticket !== choice.current) return;
        setSchemas(list);
        setSourceSchema(list[0] ?? '');
      },
      (reason: unknown) => {
        if (!live.current || ticket !== choice.current) return;
        setError(`Source connection failed: ${errorText(reason)}`);
      },
    );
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
      if (live.current) setResult(answer);
    } catch (reason) {
      if (live.current) setError(errorText(reason));
    } finally {
      if (live.current) setRunning(false);
    }
  };

  const items = result?.items ?? [];
  const safeCount = items.filter(isSafe).length;
  const stage = () => usePendingChangesStore.getState().addDiffItems(items);
  const copyAll = () => copy(items.flatMap((item) => item.sync_sql).join('\n'));

  let report = null;
  if (result !== null) {
    if (items.length === 0) report = <p className="kv-diff-empty">Schemas are identical — no differences found.</p>;
    else if (items.length > FLAT_LIMIT) report = <VirtualItems items={items} />;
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
        {safeCount > 0 ? (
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
    </section>
  );
}
