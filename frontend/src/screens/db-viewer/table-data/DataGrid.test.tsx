import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { JsonValue } from '../../../ipc';
import { DataGrid } from './DataGrid';
import { columnInfo } from '../../../test/fixtures';

const col = columnInfo;

const columns = [
  col('id', { is_pk: true, data_type: 'integer', is_nullable: false }),
  col('at', { data_type: 'timestamp with time zone' }),
  col('qty', { data_type: 'integer', is_nullable: false }),
];

function grid(rows: JsonValue[][], onStageEdit = vi.fn()) {
  render(
    <DataGrid
      columns={columns}
      rows={rows}
      tabKind="table"
      engine="postgresql"
      rowKeys={rows.map((r) => JSON.stringify([['id', JSON.stringify(r[0])]]))}
      onToggleRow={() => {}}
      onStageEdit={onStageEdit}
    />,
  );
  return onStageEdit;
}

const cellAt = (row: number, col: number) => {
  const el = document.querySelector(`[data-row="${row}"][data-col="${col}"]`);
  if (!el) throw new Error(`no cell ${row}:${col}`);
  return el as HTMLElement;
};

describe('DataGrid editing', () => {
  it('an editor opened and closed untouched stages nothing, and a date-time keeps its seconds and offset', () => {
    const stage = grid([[1, '2024-05-01 10:20:30.123456+02', 5]]);
    fireEvent.doubleClick(cellAt(0, 1));
    const field = within(cellAt(0, 1)).getByLabelText('Cell value');
    expect((field as HTMLInputElement).value).toBe('2024-05-01T10:20:30.123');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(stage).not.toHaveBeenCalled();

    fireEvent.doubleClick(cellAt(0, 1));
    const again = within(cellAt(0, 1)).getByLabelText('Cell value');
    fireEvent.change(again, { target: { value: '2024-05-02T10:20:30.123' } });
    fireEvent.keyDown(again, { key: 'Enter' });
    expect(stage).toHaveBeenCalledWith(0, 'at', '2024-05-02 10:20:30.123456+02');
  });

  it.each([
    { text: '202501-02-28T04:05', staged: null },
    { text: '2025-02-30 10:00', staged: null },
    { text: '02/28/2025', staged: null },
    { text: '2025-02-28 13:45:00', staged: '2025-02-28 13:45:00' },
  ])('a date-time typed as $text', ({ text, staged }) => {
    const stage = grid([[1, '2024-05-01 10:20:30', 5]]);
    fireEvent.doubleClick(cellAt(0, 1));
    const field = within(cellAt(0, 1)).getByLabelText('Cell value');
    fireEvent.change(field, { target: { value: text } });
    fireEvent.keyDown(field, { key: 'Enter' });
    if (staged === null) {
      expect(screen.getByTestId('cell-editor-error').textContent).toBe('Enter a valid date and time (year 1–9999)');
      expect(stage).not.toHaveBeenCalled();
    } else {
      expect(stage).toHaveBeenCalledWith(0, 'at', staged);
    }
  });

  it.each([
    { what: 'the same digits', text: '5', error: null, staged: false },
    { what: 'an empty NOT NULL integer', text: '', error: 'This column cannot be NULL', staged: false },
    { what: 'a new number', text: '6', error: null, staged: true },
  ])('$what in an integer cell', ({ text, error, staged }) => {
    const stage = grid([[1, null, 5]]);
    fireEvent.doubleClick(cellAt(0, 2));
    const field = within(cellAt(0, 2)).getByLabelText('Cell value');
    fireEvent.change(field, { target: { value: text } });
    fireEvent.keyDown(field, { key: 'Enter' });
    if (error) expect(screen.getByTestId('cell-editor-error').textContent).toBe(error);
    else expect(screen.queryByTestId('cell-editor-error')).toBeNull();
    expect(stage).toHaveBeenCalledTimes(staged ? 1 : 0);
  });

  it('key columns are never edited', () => {
    const stage = grid([[1, null, 5]]);
    fireEvent.doubleClick(cellAt(0, 0));
    expect(within(cellAt(0, 0)).queryByLabelText('Cell value')).toBeNull();
    expect(stage).not.toHaveBeenCalled();
  });

  it('the context menu sets NULL on a nullable cell only', () => {
    const stage = grid([[1, '2024-01-01 00:00:00', 5]]);
    fireEvent.contextMenu(cellAt(0, 2));
    expect(screen.queryByRole('menuitem', { name: 'Set NULL' })).toBeNull();
    fireEvent.click(screen.getByTestId('ctx-backdrop'));
    fireEvent.contextMenu(cellAt(0, 1));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Set NULL' }));
    expect(stage).toHaveBeenCalledWith(0, 'at', null);
  });
});

describe('DataGrid pending new rows', () => {
  const insert = {
    id: 'ch-1',
    type: 'insert' as const,
    sql: '',
    schema: 'public',
    table: 't',
    primaryKey: {},
    oldData: null,
    newData: {},
    status: 'pending' as const,
    description: 'Insert row into t',
    connectionId: 'c1',
    database: 'db',
  };

  it('shows above the loaded rows; an untouched column stays out of the insert', () => {
    const onNewRowEdit = vi.fn();
    const notes = [col('id', { is_pk: true, data_type: 'integer', is_nullable: false }), col('note')];
    render(
      <DataGrid
        columns={notes}
        rows={[[1, 'loaded']]}
        tabKind="table"
        engine="sqlite"
        rowKeys={['k1']}
        newRows={[insert]}
        onToggleRow={() => {}}
        onNewRowEdit={onNewRowEdit}
      />,
    );
    expect(screen.getByTestId('new-row')).toBeTruthy();
    expect(cellAt(0, 0).textContent).toBe('auto');
    expect(cellAt(1, 1).textContent).toBe('loaded');
    fireEvent.doubleClick(cellAt(0, 1));
    fireEvent.keyDown(within(cellAt(0, 1)).getByLabelText('Cell value'), { key: 'Enter' });
    expect(onNewRowEdit).not.toHaveBeenCalled();
    fireEvent.doubleClick(cellAt(0, 1));
    const field = within(cellAt(0, 1)).getByLabelText('Cell value');
    fireEvent.change(field, { target: { value: 'hello' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onNewRowEdit).toHaveBeenCalledWith('ch-1', 'note', 'hello');
  });
});
