import { useEffect, useState } from 'react';
import { DropdownSelect, type DropdownOption } from '../../../components/DropdownSelect';
import { ErrorBanner } from '../../../components/ErrorBanner';
import { FilterBox } from '../../../components/FilterBox';
import type { QueryHistoryEntry, SavedQuery } from '../../../ipc';
import { useQueryLibraryStore } from '../../../stores/query-library-store';
import { SearchToggle, useFilterToggle } from '../filter-toggle';
import { SearchIcon, StarIcon, TrashIcon } from '../viewer-icons';
import { HistoryStatus } from './QueryHistoryMenu';

export interface QueriesPanelProps {
  connectionId: string;
  restoreQueryText: (text: string) => void;
  width: number;
}

export function historyPasses(entry: QueryHistoryEntry, filter: string, favoritesOnly: boolean): boolean {
  if (favoritesOnly && !entry.favorite) return false;
  return filter === '' || entry.query_text.toLowerCase().includes(filter.toLowerCase());
}

export function savedPasses(query: SavedQuery, filter: string): boolean {
  if (filter === '') return true;
  return `${query.name} ${query.folder} ${query.query_text}`.toLowerCase().includes(filter.toLowerCase());
}

const MODES: readonly DropdownOption<'history' | 'saved'>[] = [
  { value: 'history', label: 'History' },
  { value: 'saved', label: 'Saved Queries' },
];

export function QueriesPanel({ connectionId, restoreQueryText, width }: QueriesPanelProps) {
  const [mode, setMode] = useState<'history' | 'saved'>('history');
  const [filter, setFilterLocal] = useState(() => useQueryLibraryStore.getState().historySearch);
  const lib = useQueryLibraryStore();

  const setFilter = (text: string) => {
    setFilterLocal(text);
    lib.setHistorySearch(text);
  };

  // A failed load leaves the list stale; it is asked again by Retry, not in a loop.
  useEffect(() => {
    const state = useQueryLibraryStore.getState();
    if (lib.historyStale && !state.historyLoading) void state.loadHistory(connectionId);
  }, [lib.historyStale, connectionId]);

  useEffect(() => {
    void useQueryLibraryStore.getState().loadSavedQueries(connectionId);
  }, [connectionId]);

  const search = useFilterToggle(setFilter);

  let body;
  if (mode === 'history') {
    const entries = (lib.history ?? []).filter((e) => historyPasses(e, filter, lib.favoritesOnly));
    body = (
      <>
        {lib.historyLoading && <div className="kv-queries__empty">Loading...</div>}
        <ErrorBanner error={lib.historyError} onRetry={() => void lib.loadHistory(connectionId)} />
        {!lib.historyLoading && !lib.historyError && entries.length === 0 && (
          <div className="kv-queries__empty">
            {filter !== '' || lib.favoritesOnly ? 'No matching queries' : 'No queries yet'}
          </div>
        )}
        {entries.map((entry) => (
          <div
            key={entry.id}
            role="button"
            tabIndex={0}
            className="kv-queries__row"
            onClick={() => restoreQueryText(entry.query_text)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && event.target === event.currentTarget) restoreQueryText(entry.query_text);
            }}
          >
            <button
              type="button"
              className={`kv-vbtn kv-vbtn--tiny${entry.favorite ? ' kv-amber' : ' kv-dim'}`}
              aria-label={entry.favorite ? 'Unfavorite' : 'Favorite'}
              onClick={(event) => {
                event.stopPropagation();
                void lib.toggleFavorite(entry.id, entry.connection_id);
              }}
            >
              <StarIcon size={12} filled={entry.favorite} />
            </button>
            <div className="kv-queries__main">
              <span className="kv-queries__text">{entry.query_text}</span>
              <HistoryStatus entry={entry} />
            </div>
          </div>
        ))}
      </>
    );
  } else {
    const list = (lib.savedQueries ?? []).filter((q) => savedPasses(q, filter));
    body = (
      <>
        {lib.savedLoading && <div className="kv-queries__empty">Loading...</div>}
        <ErrorBanner error={lib.savedError} onRetry={() => void lib.loadSavedQueries(connectionId)} />
        {!lib.savedLoading && !lib.savedError && lib.savedQueries !== null && lib.savedQueries.length === 0 && (
          <div className="kv-queries__empty">No saved queries yet</div>
        )}
        {list.map((q) => (
          <div
            key={q.id}
            role="button"
            tabIndex={0}
            className="kv-queries__row"
            onClick={() => restoreQueryText(q.query_text)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && event.target === event.currentTarget) restoreQueryText(q.query_text);
            }}
          >
            <div className="kv-queries__main">
              <span className="kv-queries__name">{q.name}</span>
              {q.folder !== '' && <span className="kv-queries__folder">{q.folder}</span>}
              <span className="kv-queries__text kv-queries__text--saved">{q.query_text}</span>
            </div>
            <button
              type="button"
              className="kv-vbtn kv-vbtn--tiny kv-hover-only"
              aria-label="Delete saved query"
              onClick={(event) => {
                event.stopPropagation();
                void lib.deleteSavedQuery(q.id).catch(() => {});
              }}
            >
              <TrashIcon size={12} />
            </button>
          </div>
        ))}
      </>
    );
  }

  return (
    <aside className="kv-queries" data-testid="queries-panel" style={{ width }}>
      <div className="kv-queries__head">
        <span className="kv-queries__title">Queries</span>
        <div className="kv-queries__buttons">
          {mode === 'history' && (
            <>
              <button
                type="button"
                className={`kv-vbtn${lib.favoritesOnly ? ' kv-vbtn--on' : ''}`}
                aria-label="Show favorites only"
                aria-pressed={lib.favoritesOnly}
                data-tooltip={lib.favoritesOnly ? 'Show all queries' : 'Show favorites only'}
                onClick={() => lib.setFavoritesOnly(!lib.favoritesOnly)}
              >
                <StarIcon size={14} filled={lib.favoritesOnly} />
              </button>
              <button
                type="button"
                className="kv-vbtn"
                aria-label="Clear history"
                data-tooltip="Clear history"
                onClick={() => void lib.clearHistory(connectionId).catch(() => {})}
              >
                <TrashIcon size={14} />
              </button>
            </>
          )}
          <SearchToggle label="Search queries" on={search.open} onToggle={search.toggle} />
        </div>
      </div>
      {search.open && (
        <FilterBox
          className="kv-queries__filter"
          icon={<SearchIcon size={12} className="kv-muted" />}
          placeholder="Filter queries…"
          value={filter}
          onChange={setFilter}
          onClose={search.close}
          clearButtonClassName="kv-vbtn kv-vbtn--tiny"
        />
      )}
      <DropdownSelect
        className="kv-queries__mode"
        label="History/Saved"
        value={mode}
        options={MODES}
        onChange={setMode}
      />
      <div className="kv-queries__body">{body}</div>
    </aside>
  );
}
