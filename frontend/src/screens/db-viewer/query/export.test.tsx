import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { QueryResult } from '../../../ipc';
import { installFakeTransport, rejectWith, resetTransport } from '../../../test/ipc';
import { useNotificationStore } from '../../../stores/notification-store';
import type { ViewerTab } from '../../../stores/query-tabs-store';
import QueryExportDialog, { exportDoneMessage, exportPercent, fileSizeText } from './QueryExportDialog';
import { exportRequestOf, formatRunTime } from './QueryTab';
import { ResultsExportMenu } from './ResultsExportMenu';

afterEach(() => resetTransport());
beforeEach(() => useNotificationStore.setState({ notifications: [] }));

describe('the run time', () => {
  it.each([
    [0, '0.00 ms'],
    [12.345, '12.35 ms'],
    [999.99, '999.99 ms'],
    [1000, '1.0 s'],
    [59_949, '59.9 s'],
    [60_000, '1.0 min'],
    [150_000, '2.5 min'],
  ])('%f ms reads %s', (ms, text) => {
    expect(formatRunTime(ms)).toBe(text);
  });
});

describe('the export toast and progress', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text);
  });

  it('names the rows and the size', () => {
    expect(exportDoneMessage(3503, 2048)).toBe('Exported 3,503 rows (2.0 KB)');
    expect(exportDoneMessage(1, 10)).toBe('Exported 1 row (10 B)');
  });

  it.each([
    { rows: 500, expected: 1000, percent: 50 },
    { rows: 1000, expected: 1000, percent: 99 },
    { rows: 10, expected: null, percent: 0 },
    { rows: 10, expected: 0, percent: 0 },
  ])('$rows of $expected rows is $percent %', ({ rows, expected, percent }) => {
    expect(exportPercent(rows, expected)).toBe(percent);
  });
});

const data: QueryResult = {
  columns: [
    {
      name: 'a',
      data_type: 'Int4',
      is_nullable: true,
      is_pk: false,
      is_fk: false,
      fk_ref: null,
      default_value: null,
      editable: false,
      is_generated: false,
    },
  ],
  rows: [[1], [2]],
  total_rows: 1200,
  page: 1,
  page_size: 50,
  execution_time_ms: 4,
};

function tab(extra: Partial<ViewerTab>): ViewerTab {
  return {
    id: 'tab-1',
    tabType: 'query',
    schema: 'public',
    table: 'Query',
    page: 1,
    pageSize: 50,
    loading: false,
    error: null,
    data,
    filterRules: [],
    sortRules: [],
    hiddenColumns: [],
    smartSortApplied: false,
    ...extra,
  };
}

describe('what "Export all rows to file…" streams', () => {
  it.each([
    { name: 'the text whose rows are shown', extra: { query: ' SELECT a ', lastRunQuery: 'SELECT a' }, rows: 1200 },
    { name: 'an edited text', extra: { query: 'SELECT b', lastRunQuery: 'SELECT a' }, rows: null },
    { name: 'a tab without text', extra: { query: undefined, lastRunQuery: 'SELECT a' }, rows: null },
  ])('$name', ({ extra, rows }) => {
    const request = exportRequestOf(tab(extra));
    expect(request).toEqual({ sql: extra.query ?? '', expectedRows: rows });
  });
});

describe('ResultsExportMenu', () => {
  it('lists the five grid formats, then the streamed export', () => {
    let asked = 0;
    render(<ResultsExportMenu data={data} name="Query" engine="postgresql" onExportAll={() => (asked += 1)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'JSON',
      'CSV',
      'SQL',
      'Markdown',
      'Excel',
      'Export all rows to file…',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Export all rows to file…' }));
    expect(asked).toBe(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('QueryExportDialog', () => {
  const answer = { rows_written: 1200, path: '/tmp/all.jsonl', bytes_written: 4096 };

  it('asks for a file first, exports with its own job id and follows only its own events', async () => {
    let resolveExport: (value: unknown) => void = () => {};
    const fake = installFakeTransport({
      'plugin:dialog|save': '/tmp/all.jsonl',
      export_query_to_file: () => new Promise((resolve) => (resolveExport = resolve)),
    });
    render(<QueryExportDialog connectionId="c1" sql="SELECT a" expectedRows={1200} onClose={() => {}} />);
    fireEvent.change(screen.getByRole('combobox', { name: 'Format' }), { target: { value: 'jsonl' } });
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(fake.callsOf('export_query_to_file')).toHaveLength(1));
    expect(fake.callsOf('plugin:dialog|save')[0]?.args).toMatchObject({
      options: { defaultPath: 'export.jsonl', filters: [{ name: 'JSONL', extensions: ['jsonl'] }] },
    });
    const args = fake.callsOf('export_query_to_file')[0]?.args as Record<string, string>;
    expect(args).toMatchObject({ connectionId: 'c1', sql: 'SELECT a', format: 'jsonl', path: '/tmp/all.jsonl' });
    expect(args.jobId).toMatch(/^export-\d+$/);
    expect(screen.getByTestId('export-path').textContent).toContain('/tmp/all.jsonl');

    // Another export's events leave the bar alone; this one's move it.
    act(() => fake.emit('export-progress', { job_id: 'other', status: 'running', rows: 900, error: null }));
    expect(screen.getByTestId('export-percent').textContent).toContain('0%');
    act(() => fake.emit('export-progress', { job_id: args.jobId, status: 'running', rows: 600, error: null }));
    expect(screen.getByTestId('export-percent').textContent).toContain('50% · 600 rows');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Export' }).disabled).toBe(true);

    await act(async () => {
      resolveExport(answer);
      await Promise.resolve();
    });
    expect(screen.getByTestId('export-done').textContent).toContain('1200 rows written');
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(useNotificationStore.getState().notifications.map((n) => n.message)).toContain(
      'Exported 1,200 rows (4.0 KB)',
    );
  });

  it('a dismissed picker ends the attempt quietly', async () => {
    const fake = installFakeTransport({ 'plugin:dialog|save': null });
    render(<QueryExportDialog connectionId="c1" sql="SELECT a" onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(fake.callsOf('plugin:dialog|save')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Export' }).disabled).toBe(false));
    expect(fake.callsOf('export_query_to_file')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('Cancel stops the export at once; its failure text follows in red', async () => {
    let rejectExport: (reason: unknown) => void = () => {};
    const fake = installFakeTransport({
      'plugin:dialog|save': '/tmp/all.csv',
      export_query_to_file: () => new Promise((_, reject) => (rejectExport = reject)),
      cancel_query: rejectWith('No active query on this connection'),
    });
    render(<QueryExportDialog connectionId="c1" sql="SELECT a" onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Choose file…' }));
    await waitFor(() => expect(screen.getByTestId('export-path').textContent).toContain('/tmp/all.csv'));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(fake.callsOf('export_query_to_file')).toHaveLength(1));
    expect(fake.callsOf('plugin:dialog|save')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('progressbar')).toBeNull());
    expect(fake.callsOf('cancel_query')[0]?.args).toEqual({ connectionId: 'c1' });
    await act(async () => {
      rejectExport('export fetch failed: ERROR: canceling statement due to user request');
      await Promise.resolve();
    });
    expect(screen.getByRole('alert').textContent).toContain('canceling statement due to user request');
  });
});
