import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { strFromU8, unzipSync } from 'fflate';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useNotificationStore } from '../../stores/notification-store';
import { installFakeTransport, rejectWith, resetTransport } from '../../test/ipc';
import { GridExportMenu } from './GridExportMenu';
import { exportTableRows } from './export-rows';

const columns = [{ name: 'id' }, { name: 'note' }];
const rows = [
  [-5, '=cmd'],
  [2, 'x'.repeat(40000)],
];
const messages = () => useNotificationStore.getState().notifications.map((n) => [n.type, n.message]);

/** Catches the page's download: the blob behind the link and its name. */
function catchDownloads() {
  const got: { name: string; blob: Blob }[] = [];
  const blobs = new Map<string, Blob>();
  vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
    const url = `blob:test/${blobs.size}`;
    blobs.set(url, b as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    got.push({ name: this.download, blob: blobs.get(this.href)! });
  });
  return got;
}

const openMenu = () => fireEvent.click(screen.getByRole('button', { name: 'Export' }));

beforeEach(() => useNotificationStore.setState({ notifications: [] }));
afterEach(() => {
  vi.restoreAllMocks();
  resetTransport();
});

describe('in a browser tab', () => {
  beforeEach(() => installFakeTransport({}, { inPagePicker: true }));

  it('lists the five formats, and the streamed export only when offered', () => {
    const onExportAll = vi.fn();
    const { rerender } = render(
      <GridExportMenu rows={() => rows} columns={columns} name="users" source={{ engine: 'postgresql' }} />,
    );
    openMenu();
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'JSON',
      'CSV',
      'SQL',
      'Markdown',
      'Excel',
    ]);
    rerender(
      <GridExportMenu
        rows={() => rows}
        columns={columns}
        name="users"
        source={{ engine: 'postgresql' }}
        onExportAll={onExportAll}
      />,
    );
    fireEvent.click(screen.getByRole('menuitem', { name: 'Export all rows to file…' }));
    expect(onExportAll).toHaveBeenCalledOnce();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('downloads CSV with the formula guard on text only', async () => {
    const got = catchDownloads();
    render(
      <GridExportMenu rows={() => rows.slice(0, 1)} columns={columns} name="users" source={{ engine: 'sqlite' }} />,
    );
    openMenu();
    fireEvent.click(screen.getByRole('menuitem', { name: 'CSV' }));
    await waitFor(() => expect(got).toHaveLength(1));
    expect(got[0]!.name).toBe('users.csv');
    expect(got[0]!.blob.type).toBe('text/csv');
    expect(await got[0]!.blob.text()).toBe("id,note\n-5,'=cmd");
    expect(messages()).toEqual([['success', 'Exported 1 row as CSV']]);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('notes the cells cut to the spreadsheet limit in the toast', async () => {
    const got = catchDownloads();
    render(<GridExportMenu rows={() => rows} columns={columns} name="Query 2" source={{ engine: 'postgresql' }} />);
    openMenu();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Excel' }));
    await waitFor(() => expect(messages()).toHaveLength(1));
    expect(messages()).toEqual([['success', 'Exported 2 rows as Excel (1 cell cut to 32,767 characters)']]);
    const sheet = strFromU8(unzipSync(new Uint8Array(await got[0]!.blob.arrayBuffer()))['xl/worksheets/sheet1.xml']!);
    expect(sheet).toContain(`<t>${'x'.repeat(32767)}</t>`);
  });
});

describe('in the window', () => {
  it('saves through the shell at the chosen path', async () => {
    const fake = installFakeTransport({ 'plugin:dialog|save': '/tmp/out.sql', 'plugin:fs|write_file': null });
    render(
      <GridExportMenu
        rows={() => [[1, "it's"]]}
        columns={columns}
        name="shop.items"
        source={{ engine: 'mariadb', schema: 'shop', table: 'items' }}
      />,
    );
    openMenu();
    fireEvent.click(screen.getByRole('menuitem', { name: 'SQL' }));
    await waitFor(() => expect(fake.callsOf('plugin:fs|write_file')).toHaveLength(1));
    expect(fake.callsOf('plugin:dialog|save')[0]!.args).toEqual({
      options: { defaultPath: 'shop.items.sql', filters: [{ name: 'SQL', extensions: ['sql'] }] },
    });
    const write = fake.callsOf('plugin:fs|write_file')[0]!.args;
    expect(write.path).toBe('/tmp/out.sql');
    expect(messages()).toEqual([['success', 'Exported 1 row as SQL']]);
  });

  it('says nothing when the save dialog is cancelled, and reports a failed write', async () => {
    const fake = installFakeTransport({ 'plugin:dialog|save': null });
    render(<GridExportMenu rows={() => rows} columns={columns} name="t" source={{ engine: 'postgresql' }} />);
    openMenu();
    fireEvent.click(screen.getByRole('menuitem', { name: 'JSON' }));
    await waitFor(() => expect(fake.callsOf('plugin:dialog|save')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(messages()).toEqual([]);

    fake.answer({ 'plugin:dialog|save': '/ro/t.md', 'plugin:fs|write_file': rejectWith('Permission denied') });
    openMenu();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Markdown' }));
    await waitFor(() => expect(messages()).toEqual([['error', 'Export failed: Permission denied']]));
  });
});

describe('the explorer export', () => {
  const page = (n: number, total: number) => ({
    columns: [{ name: 'id' }],
    rows: Array.from({ length: n }, (_, i) => [i + 1, `(0,${i + 1})`]),
    total_rows: total,
    page: 1,
    page_size: 1000,
    execution_time_ms: 1,
  });

  it.each([
    {
      name: 'cut to the first 1000',
      answer: page(1000, 2500),
      toast: ['success', 'Exported 1000 rows as JSON (first 1000 of 2500)'],
    },
    { name: 'whole table', answer: page(3, 3), toast: ['success', 'Exported 3 rows as JSON'] },
    { name: 'empty table', answer: page(0, 0), toast: ['info', 'Nothing to export'] },
    {
      name: 'failed fetch',
      answer: rejectWith('relation does not exist'),
      toast: ['error', 'Export failed: relation does not exist'],
    },
  ])('$name', async ({ answer, toast }) => {
    installFakeTransport({ get_table_data: answer }, { inPagePicker: true });
    const got = catchDownloads();
    await exportTableRows('c1', 'postgresql', 'public', 'users', 'json');
    expect(messages()).toEqual([toast]);
    expect(got.map((d) => d.name)).toEqual(toast[0] === 'success' ? ['public.users.json'] : []);
  });

  it('asks for page 1 of 1000 rows without rules, and needs a connection', async () => {
    const fake = installFakeTransport({ get_table_data: page(1, 1) }, { inPagePicker: true });
    catchDownloads();
    await exportTableRows(null, 'postgresql', 'public', 'users', 'csv');
    expect(messages()).toEqual([['info', 'Nothing to export']]);
    await exportTableRows('c1', 'postgresql', 'public', 'users', 'csv');
    expect(fake.callsOf('get_table_data')[0]!.args).toEqual({
      connectionId: 'c1',
      schema: 'public',
      table: 'users',
      page: 1,
      pageSize: 1000,
      filters: [],
      sorts: [],
    });
  });
});
