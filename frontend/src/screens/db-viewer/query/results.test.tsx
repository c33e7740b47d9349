import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { MultiQueryResult } from '../../../ipc';
import { previewText } from './DestructiveQueryDialog';
import { MultiResultView, resultBoxHeight, resultHeader } from './MultiResultView';
import { pagingOf } from './QueryTab';
import { ResultsGrid } from './ResultsGrid';

const column = (name: string) => ({
  name,
  data_type: 'integer',
  is_nullable: true,
  is_pk: false,
  is_fk: false,
  fk_ref: null,
  default_value: null,
  editable: false,
  is_generated: false,
});

describe('result headers and boxes', () => {
  it.each([
    [0, 'Result 1 — 0 rows'],
    [1, 'Result 1 — 1 row'],
    [2, 'Result 1 — 2 rows'],
  ])('%i rows', (rows, text) => {
    expect(resultHeader(0, rows)).toBe(text);
  });

  it.each([
    [0, 160],
    [10, 312],
    [100, 480],
  ])('%i rows get a box of %i px', (rows, px) => {
    expect(resultBoxHeight(rows)).toBe(px);
  });
});

describe('paging', () => {
  it.each([
    { total: 0, page: 1, size: 50, want: { pages: 1, current: 1, first: 1, last: 0 } },
    { total: 120, page: 2, size: 50, want: { pages: 3, current: 2, first: 51, last: 100 } },
    { total: 120, page: 9, size: 50, want: { pages: 3, current: 3, first: 101, last: 120 } },
  ])('$total rows, page $page', ({ total, page, size, want }) => {
    expect(pagingOf(total, page, size)).toEqual(want);
  });
});

describe('the confirmation preview', () => {
  it('cuts a long script at 200 characters and keeps one of exactly 200', () => {
    expect(previewText('x'.repeat(200))).toBe('x'.repeat(200));
    expect(previewText('x'.repeat(201))).toBe(`${'x'.repeat(200)}...`);
  });
  it.each([
    ['a pair across the cut stays whole', `${'x'.repeat(199)}🚀tail`, `${'x'.repeat(199)}...`],
    ['a pair just before the cut is kept', `${'x'.repeat(198)}🚀tail`, `${'x'.repeat(198)}🚀...`],
    ['exactly 200 code units ending in a pair', `${'x'.repeat(198)}🚀`, `${'x'.repeat(198)}🚀`],
  ])('never splits a surrogate pair: %s', (_name, query, want) => {
    expect(previewText(query)).toBe(want);
  });
});

describe('MultiResultView', () => {
  it('shows every set, then the notices: errors as alerts, the rest as status lines', () => {
    const multi: MultiQueryResult = {
      result_sets: [
        { columns: [column('a')], rows: [[1]], total_rows: 1, page: 1, page_size: 50, execution_time_ms: null },
      ],
      notices: [
        { statement_index: 1, kind: 'dml', text: '2', affected: 2 },
        { statement_index: 2, kind: 'error', text: 'relation "t" does not exist', affected: null },
      ],
      execution_time_ms: 4,
    };
    render(
      <MultiResultView
        multi={multi}
        renderGrid={(r, h) => <ResultsGrid columns={r.columns} rows={r.rows} height={h} />}
      />,
    );
    expect(screen.getByText('Result 1 — 1 row')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Statement 22(2 rows affected)');
    expect(within(screen.getByRole('alert')).getByText('relation "t" does not exist')).toBeTruthy();
  });
});

describe('ResultsGrid', () => {
  it('draws only the rows in view out of a long page, NULL in place of null', () => {
    const rows = Array.from({ length: 1000 }, (_, i) => [i === 0 ? null : i, `r${i}`]);
    render(<ResultsGrid columns={[column('a'), column('b')]} rows={rows} height={300} />);
    const drawn = screen.getAllByRole('row').length - 1;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(40);
    expect(screen.getAllByRole('gridcell')[0]?.textContent).toBe('NULL');
  });

  it('says so when a result has columns and no rows, and draws nothing without columns', () => {
    const { rerender } = render(<ResultsGrid columns={[column('a')]} rows={[]} />);
    expect(screen.getByText('No rows in result set')).toBeTruthy();
    rerender(<ResultsGrid columns={[]} rows={[]} />);
    expect(screen.queryByRole('grid')).toBeNull();
  });
});
