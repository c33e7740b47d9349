import { Menu } from '../../../components/Menu';
import type { QueryHistoryEntry } from '../../../ipc';
import { useQueryLibraryStore } from '../../../stores/query-library-store';
import { HistoryIcon, LoadIcon, PlayIcon, StarIcon, TrashIcon } from '../viewer-icons';

export interface QueryHistoryMenuProps {
  connectionId: string;
  restoreQueryText: (text: string) => void;
  runQueryFromHistory: (text: string) => void;
}

export const MENU_ENTRY_LIMIT = 50;

export function HistoryStatus({ entry }: { entry: QueryHistoryEntry }) {
  if (entry.status === 'error') return <span className="kv-history__status kv-bad">Error</span>;
  return (
    <span className="kv-history__status">
      {entry.execution_time_ms !== null && <span>{entry.execution_time_ms}ms</span>}
      {entry.execution_time_ms !== null && entry.row_count !== null && ' '}
      {entry.row_count !== null && <span>{entry.row_count} rows</span>}
    </span>
  );
}

export function QueryHistoryMenu({ connectionId, restoreQueryText, runQueryFromHistory }: QueryHistoryMenuProps) {
  const history = useQueryLibraryStore((s) => s.history);
  const loading = useQueryLibraryStore((s) => s.historyLoading);
  const error = useQueryLibraryStore((s) => s.historyError);

  const onOpenChange = (open: boolean) => {
    if (open && useQueryLibraryStore.getState().historyStale)
      void useQueryLibraryStore.getState().loadHistory(connectionId);
  };

  const body = (close: () => void) => {
    if (loading) {
      return history === null ? (
        <div className="kv-history__empty">
          <span className="kv-spinner" /> Loading...
        </div>
      ) : null;
    }
    if (error) return <div className="kv-history__empty kv-bad">{error}</div>;
    if (!history || history.length === 0) return <div className="kv-history__empty">No queries yet</div>;
    return (
      <>
        <ul className="kv-history__list">
          {history.slice(0, MENU_ENTRY_LIMIT).map((entry) => (
            <li key={entry.id} className="kv-history__item">
              <div className="kv-history__main">
                <span className="kv-history__text">{entry.query_text}</span>
                <HistoryStatus entry={entry} />
              </div>
              <div className="kv-history__actions">
                <button
                  type="button"
                  className="kv-vbtn kv-hover-only"
                  aria-label="Load query into editor"
                  data-tooltip="Load into editor"
                  onClick={() => {
                    close();
                    restoreQueryText(entry.query_text);
                  }}
                >
                  <LoadIcon size={13} />
                </button>
                <button
                  type="button"
                  className="kv-vbtn kv-hover-only"
                  aria-label="Run query from history"
                  data-tooltip="Run query"
                  onClick={() => {
                    close();
                    runQueryFromHistory(entry.query_text);
                  }}
                >
                  <PlayIcon size={13} />
                </button>
                <button
                  type="button"
                  className={`kv-vbtn${entry.favorite ? ' kv-amber' : ' kv-hover-only'}`}
                  aria-label={entry.favorite ? 'Unfavorite' : 'Favorite'}
                  onClick={() => void useQueryLibraryStore.getState().toggleFavorite(entry.id, connectionId)}
                >
                  <StarIcon size={13} filled={entry.favorite} />
                </button>
              </div>
            </li>
          ))}
        </ul>
        <button
          type="button"
          className="kv-history__clear"
          onClick={() => {
            close();
            void useQueryLibraryStore
              .getState()
              .clearHistory(connectionId)
              .catch(() => {});
          }}
        >
          <TrashIcon size={13} /> Clear History
        </button>
      </>
    );
  };

  return (
    <Menu
      label="Query history list"
      className="kv-history"
      trigger={() => <HistoryIcon size={15} />}
      triggerClassName={(open) => `kv-vbtn${open ? ' kv-vbtn--on' : ''}`}
      triggerLabel="Query history"
      tooltip="Query history"
      popupClassName="kv-history__dropdown"
      popupRole="dialog"
      closeOnEscape
      onOpenChange={onOpenChange}
    >
      {body}
    </Menu>
  );
}
