import type { ReactNode } from 'react';
import type { MultiQueryResult, QueryResult } from '../../../ipc';
import { AlertIcon, InfoIcon } from '../viewer-icons';
import { ROW_HEIGHT } from './ResultsGrid';

export interface MultiResultViewProps {
  multi: MultiQueryResult;
  renderGrid: (result: QueryResult, height: number) => ReactNode;
}

export function resultHeader(index: number, totalRows: number): string {
  return `Result ${index + 1} — ${totalRows} row${totalRows === 1 ? '' : 's'}`;
}

/** Box height of one result set's grid: a row each plus the header, within 160 and 480. */
export function resultBoxHeight(rowCount: number): number {
  return Math.min(480, Math.max(160, rowCount * ROW_HEIGHT + 32));
}

export function MultiResultView({ multi, renderGrid }: MultiResultViewProps) {
  return (
    <div className="kv-multi" data-testid="multi-result">
      {multi.result_sets.map((result, i) => (
        <section key={i} className="kv-multi__set" aria-label={`Result ${i + 1}`}>
          <h3 className="kv-multi__header">{resultHeader(i, result.total_rows)}</h3>
          {renderGrid(result, resultBoxHeight(result.rows.length))}
        </section>
      ))}
      {multi.notices.map((notice, i) => {
        const error = notice.kind === 'error';
        return (
          <div
            key={`n${i}`}
            role={error ? 'alert' : 'status'}
            className={`kv-notice${error ? ' kv-notice--error' : ''}`}
          >
            {error ? <AlertIcon size={14} /> : <InfoIcon size={14} />}
            <span className="kv-notice__index">Statement {notice.statement_index + 1}</span>
            <span className="kv-notice__text">{notice.text}</span>
            {notice.affected !== null && <span className="kv-notice__affected">({notice.affected} rows affected)</span>}
          </div>
        );
      })}
    </div>
  );
}
