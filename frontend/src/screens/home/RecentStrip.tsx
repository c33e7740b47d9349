// The recently opened connections, newest first, as one row of chips.
import { memo } from 'react';
import { useConnectionsStore } from '../../stores/connections-store';
import { EngineIcon } from './Cards';

export const RecentStrip = memo(function RecentStrip({ onOpen }: { onOpen: (id: string) => void }) {
  const recent = useConnectionsStore((s) => s.recent);
  if (recent.length === 0) return null;
  return (
    <section className="kv-recent" aria-label="Recent">
      <h2 className="kv-recent__heading">Recent</h2>
      <div className="kv-recent__row">
        {recent.slice(0, 8).map((c) => (
          <button key={c.id} type="button" className="kv-recent__chip" title={c.name} onClick={() => onOpen(c.id)}>
            <EngineIcon dbType={c.db_type} size={14} />
            <span className="kv-recent__name">{c.name}</span>
          </button>
        ))}
      </div>
    </section>
  );
});
