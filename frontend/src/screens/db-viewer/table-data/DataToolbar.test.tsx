import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ViewerTab } from '../../../stores/query-tabs-store';
import { columnInfo } from '../../../test/fixtures';
import { DataToolbar, type DataToolbarProps } from './DataToolbar';

const tab = (extra: Partial<ViewerTab> = {}): ViewerTab => ({
  id: 'tab-1',
  tabType: 'table',
  schema: 'public',
  table: 'users',
  page: 1,
  pageSize: 50,
  loading: false,
  error: null,
  data: { columns: [], rows: [], total_rows: 0, page: 1, page_size: 50, execution_time_ms: null },
  filterRules: [],
  sortRules: [],
  hiddenColumns: [],
  smartSortApplied: false,
  selectedKeys: [],
  loadToken: 0,
  ...extra,
});

function toolbar(extra: Partial<DataToolbarProps> = {}) {
  const props: DataToolbarProps = {
    tab: tab(),
    engine: 'postgresql',
    isView: false,
    refreshRate: 0,
    onRefreshRate: vi.fn(),
    selectedRows: [],
    canEdit: true,
    onInsertRow: vi.fn(),
    onRefresh: vi.fn(),
    onDeleteSelected: vi.fn(),
    onClearSelection: vi.fn(),
    onFilterRules: vi.fn(),
    onSortRules: vi.fn(),
    onToggleColumn: vi.fn(),
    onPage: vi.fn(),
    onPageSize: vi.fn(),
    ...extra,
  };
  return { props, ...render(<DataToolbar {...props} />) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('DataToolbar', () => {
  it('refreshes once the rate has passed after a load, and not while loading', () => {
    const { props, rerender } = toolbar({ refreshRate: 5000 });
    act(() => {
      vi.advanceTimersByTime(4999);
    });
    expect(props.onRefresh).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(props.onRefresh).toHaveBeenCalledTimes(1);
    rerender(<DataToolbar {...props} tab={tab({ loading: true, loadToken: 1 })} />);
    act(() => {
      vi.advanceTimersByTime(10000);
    });
    expect(props.onRefresh).toHaveBeenCalledTimes(1);
    rerender(<DataToolbar {...props} tab={tab({ loadToken: 1 })} />);
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(props.onRefresh).toHaveBeenCalledTimes(2);
  });

  it('pages with empty results as 1-0 of 0, page 1 of 1, both buttons off', () => {
    toolbar();
    expect(screen.getByTestId('results-range').textContent).toBe('1-0 of 0');
    expect(screen.getByTestId('results-page').textContent).toBe('1/1');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Previous page' }).disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Next page' }).disabled).toBe(true);
  });

  it('a view has no insert button and its selected rows no delete', () => {
    toolbar({ isView: true, selectedRows: [[1]] });
    expect(screen.queryByRole('button', { name: 'Insert row' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Actions' }));
    expect(screen.getByRole('menuitem', { name: 'Copy as SQL INSERT' })).toBeTruthy();
    expect(screen.queryByRole('menuitem', { name: 'Delete selected rows' })).toBeNull();
  });

  it('an added filter is a "contains" rule on the first column with an empty value', () => {
    const data = { columns: [], rows: [], total_rows: 0, page: 1, page_size: 50, execution_time_ms: null };
    const columns = [columnInfo('a')];
    const { props } = toolbar({ tab: tab({ data: { ...data, columns } }) });
    fireEvent.click(screen.getByRole('button', { name: /^Column filters/ }));
    fireEvent.click(screen.getByRole('button', { name: '+ Add filter' }));
    expect(props.onFilterRules).toHaveBeenCalledWith([
      { id: expect.any(String) as string, column: 'a', operator: 'contains', value: '' },
    ]);
  });
});
