// A read-only grid of one result set. Only the rows in view (and a few beyond) are in the page,
// so a page of thousands of rows scrolls as lightly as a page of ten.
import { memo, useLayoutEffect, useRef, useState } from 'react';
import type { ColumnInfo, JsonValue } from '../../../ipc';
import { abbreviateTypeName } from '../explorer/abbreviate-type';

export const ROW_HEIGHT = 28;
const HEADER_HEIGHT = 32;
const COLUMN_WIDTH = 200;
const OVERSCAN = 5;

export interface ResultsGridProps {
  columns: ColumnInfo[];
  rows: JsonValue[][];
  hiddenColumns?: readonly string[];
  /** Fixed height in pixels; without it the grid fills its parent. */
  height?: number;
  label?: string;
}

export function cellText(value: JsonValue | undefined): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

const Row = memo(function Row({ row, index, shown }: { row: JsonValue[]; index: number; shown: number[] }) {
  return (
    <div
      className="kv-rgrid__row"
      role="row"
      aria-rowindex={index + 2}
      style={{ transform: `translateY(${index * ROW_HEIGHT}px)` }}
    >
      {shown.map((c) => {
        const value = row[c];
        const text = cellText(value);
        const isNull = value === null || value === undefined;
        return (
          <div
            key={c}
            role="gridcell"
            className={`kv-rgrid__cell${isNull ? ' kv-rgrid__cell--null' : ''}`}
            title={text}
          >
            {text}
          </div>
        );
      })}
    </div>
  );
});

export function ResultsGrid({ columns, rows, hiddenColumns = [], height, label = 'Results' }: ResultsGridProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(height ?? 400);

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => setViewHeight(el.clientHeight || height || 400);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [height]);

  // A new result starts at its top; the scroll event brings the state along.
  useLayoutEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [rows]);

  if (columns.length === 0)
    return <div className="kv-rgrid kv-rgrid--empty" style={height ? { height, flex: 'none' } : undefined} />;

  const shown = columns.map((_, i) => i).filter((i) => !hiddenColumns.includes(columns[i]?.name ?? ''));
  const width = shown.length * COLUMN_WIDTH;
  const first = Math.max(0, Math.floor((scrollTop - HEADER_HEIGHT) / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((scrollTop + viewHeight) / ROW_HEIGHT) + OVERSCAN);
  const visible: number[] = [];
  for (let i = first; i < last; i += 1) visible.push(i);

  return (
    <div
      ref={scrollRef}
      className="kv-rgrid"
      role="grid"
      aria-label={label}
      aria-rowcount={rows.length + 1}
      style={height ? { height, flex: 'none' } : undefined}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div className="kv-rgrid__header" role="row" style={{ width }}>
        {shown.map((i) => {
          const column = columns[i];
          if (!column) return null;
          return (
            <div key={i} role="columnheader" className="kv-rgrid__head">
              <span className="kv-rgrid__head-name">{column.name}</span>
              <span className="kv-rgrid__head-type" title={column.data_type}>
                {abbreviateTypeName(column.data_type)}
              </span>
            </div>
          );
        })}
      </div>
      {rows.length === 0 ? (
        <div className="kv-rgrid__none">No rows in result set</div>
      ) : (
        <div className="kv-rgrid__body" style={{ height: rows.length * ROW_HEIGHT, width }}>
          {visible.map((i) => (
            <Row key={i} index={i} row={rows[i] ?? []} shown={shown} />
          ))}
        </div>
      )}
    </div>
  );
}
