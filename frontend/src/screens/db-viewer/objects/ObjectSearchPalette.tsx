// Finds objects of the current schema by name and jumps to them: tables and views open in the
// explorer's data tabs, everything else in the Objects view.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { searchObjects, type ObjectSearchHit } from '../../../ipc';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { SearchIcon } from '../viewer-icons';
import { groupHits, hitTarget, stepSelection } from './search-hits';

export const SEARCH_DELAY_MS = 150;

export function ObjectSearchPalette({ connectionId }: { connectionId: string }) {
  const open = useViewerTreeStore((s) => s.objectSearchOpen);
  const schema = useViewerTreeStore((s) => s.currentSchema) ?? 'public';
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<ObjectSearchHit[]>([]);
  const [selected, setSelected] = useState(0);
  const [loading, setLoading] = useState(false);
  // A search is waiting for its delay: no "No matches" yet.
  const [pending, setPending] = useState(false);
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const selectedRow = useRef<HTMLLIElement | null>(null);

  const close = () => {
    clearTimeout(timer.current);
    generation.current += 1;
    setQuery('');
    setHits([]);
    setSelected(0);
    setLoading(false);
    setPending(false);
    useViewerTreeStore.getState().setObjectSearchOpen(false);
  };

  const openHit = (hit: ObjectSearchHit) => {
    const target = hitTarget(hit);
    const tree = useViewerTreeStore.getState();
    if (target.view === 'db-viewer') {
      tree.setRequestedView('db-viewer');
      useQueryTabsStore.getState().openTab(target.schema, target.table);
    } else {
      tree.setCurrentSchema(target.schema);
      tree.setSelectedObjectType(target.list);
      tree.setRequestedView('objects');
    }
    close();
  };

  // Each change of the text restarts the delay; only the newest search may fill the list.
  const onChange = (text: string) => {
    setQuery(text);
    clearTimeout(timer.current);
    generation.current += 1;
    const mine = generation.current;
    if (text.trim() === '') {
      setHits([]);
      setLoading(false);
      setPending(false);
      return;
    }
    setPending(true);
    timer.current = setTimeout(() => {
      setPending(false);
      setLoading(true);
      searchObjects(connectionId, schema, text).then(
        (found) => {
          if (mine !== generation.current) return;
          setHits(found);
          setSelected(0);
          setLoading(false);
        },
        () => {
          if (mine !== generation.current) return;
          setHits([]);
          setLoading(false);
        },
      );
    }, SEARCH_DELAY_MS);
  };
  // A new connection or schema cancels the waiting or running search (and so does leaving): no
  // answer for the old one may fill the list, and nothing is waited for any more.
  useEffect(
    () => () => {
      clearTimeout(timer.current);
      generation.current += 1;
      setPending(false);
      setLoading(false);
    },
    [connectionId, schema],
  );

  // Keys on the window while open; the handler reads the newest state through the refs below.
  const keys = useRef({ hits, selected, openHit, close });
  useEffect(() => {
    keys.current = { hits, selected, openHit, close };
  });
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const k = keys.current;
      if (event.key === 'Escape') {
        event.preventDefault();
        k.close();
        return;
      }
      if (k.hits.length === 0) return;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        setSelected(stepSelection(k.selected, k.hits.length, event.key === 'ArrowDown' ? 1 : -1));
      } else if (event.key === 'Enter') {
        event.preventDefault();
        const hit = k.hits[k.selected];
        if (hit) k.openHit(hit);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open]);

  useEffect(() => {
    selectedRow.current?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, hits]);

  if (!open) return null;
  const noMatches = !loading && !pending && query.trim() !== '' && hits.length === 0;
  return createPortal(
    <div
      className="kv-palette-backdrop"
      data-testid="object-search-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="kv-palette" role="dialog" aria-modal="true" aria-label="Search objects">
        <div className="kv-palette__field">
          <SearchIcon size={16} className="kv-muted" />
          <input
            autoFocus
            type="text"
            className="kv-palette__input"
            placeholder="Search objects in current schema…"
            aria-label="Search objects in current schema"
            spellCheck={false}
            value={query}
            onChange={(event) => onChange(event.target.value)}
          />
          {loading && <span className="kv-palette__loading">loading</span>}
        </div>
        {hits.length > 0 && (
          <div className="kv-palette__hits" role="listbox" aria-label="Matching objects">
            {groupHits(hits).map((group) => (
              <div key={group.type} role="group" aria-label={group.type}>
                <div className="kv-palette__group" aria-hidden="true">
                  {group.type}
                </div>
                <ul className="kv-palette__list">
                  {group.hits.map(({ hit, index }) => (
                    <li
                      key={index}
                      ref={index === selected ? selectedRow : undefined}
                      role="option"
                      aria-selected={index === selected}
                      className={`kv-palette__hit${index === selected ? ' kv-palette__hit--selected' : ''}`}
                      onMouseMove={() => {
                        if (index !== selected) setSelected(index);
                      }}
                      onClick={() => openHit(hit)}
                    >
                      <span className="kv-palette__name">{hit.name}</span>
                      <span className="kv-palette__schema">{hit.schema}</span>
                    </li>
                  ))}
                </ul>
              </div>
            ))}
          </div>
        )}
        {noMatches && <p className="kv-palette__empty">No matches</p>}
      </div>
    </div>,
    document.body,
  );
}
