import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CellEditor } from './CellEditor';
import { JsonCellViewer } from './CellPopovers';
import { DebouncedValueInput } from './RuleEditors';

const options = [
  { value: '1', label: '1 — AC/DC', cells: [{ name: 'name', value: 'AC/DC' }] },
  { value: '2', label: '2 — Accept', cells: [{ name: 'name', value: 'Accept' }] },
];

function fkEditor(nullable = true) {
  const onCommit = vi.fn();
  render(
    <CellEditor
      initialText="1"
      dataType="integer"
      nullable={nullable}
      fkOptions={options}
      fkPlaceholder="Search artist…"
      onCommit={onCommit}
      onCancel={() => {}}
    />,
  );
  return { onCommit, search: screen.getByRole('textbox', { name: 'Search foreign key options' }) };
}

describe('CellEditor', () => {
  it.each([
    { typed: 'acc', want: '2' },
    // Nothing matches: the typed text is the value.
    { typed: '77', want: '77' },
  ])('the foreign-key search commits $want after "$typed" and Enter', ({ typed, want }) => {
    const { onCommit, search } = fkEditor();
    expect(search.getAttribute('placeholder')).toBe('Search artist…');
    fireEvent.change(search, { target: { value: typed } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onCommit).toHaveBeenCalledWith(want, false);
  });

  it('the option list offers NULL for a nullable column and says when nothing matches', () => {
    const { search } = fkEditor();
    expect(screen.getByTestId('fk-options').textContent).toContain('NULL');
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(screen.getByTestId('fk-options').textContent).toContain('No matches');
  });

  it('an enum column offers its labels after NULL, or "—" when NOT NULL', () => {
    const onCommit = vi.fn();
    render(
      <CellEditor
        initialText="G"
        dataType="mpaa_rating"
        nullable={false}
        enumLabels={['G', 'PG']}
        onCommit={onCommit}
        onCancel={() => {}}
      />,
    );
    const select = screen.getByRole('combobox', { name: 'Cell value' });
    expect([...select.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['—', 'G', 'PG']);
    fireEvent.change(select, { target: { value: 'PG' } });
    expect(onCommit).toHaveBeenCalledWith('PG', false);
  });

  it('an empty text in a nullable text column commits NULL', () => {
    const onCommit = vi.fn();
    render(<CellEditor initialText="" dataType="text" nullable onCommit={onCommit} onCancel={() => {}} />);
    const field = screen.getByRole('textbox', { name: 'Cell value' });
    expect(field.getAttribute('placeholder')).toBe('NULL');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onCommit).toHaveBeenCalledWith(null, true);
  });
});

describe('DebouncedValueInput', () => {
  it('hands on the text once, 400 ms after the last keystroke', () => {
    vi.useFakeTimers();
    const onCommit = vi.fn();
    render(<DebouncedValueInput value="" onCommit={onCommit} placeholder="value" />);
    const input = screen.getByRole('textbox', { name: 'value' });
    for (const text of ['a', 'ab', 'abc']) {
      fireEvent.change(input, { target: { value: text } });
      act(() => {
        vi.advanceTimersByTime(100);
      });
    }
    act(() => {
      vi.advanceTimersByTime(299);
    });
    expect(onCommit).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(onCommit).toHaveBeenCalledExactlyOnceWith('abc');
    vi.useRealTimers();
  });
});

describe('JsonCellViewer', () => {
  it('shows a JSON text formatted by two spaces, and raw on demand', () => {
    render(<JsonCellViewer value='[1,{"a":2}]' anchor={{ left: 0, top: 0, bottom: 10 }} onClose={() => {}} />);
    expect(screen.getByTestId('json-viewer-body').textContent).toBe('[\n  1,\n  {\n    "a": 2\n  }\n]');
    fireEvent.click(screen.getByRole('button', { name: 'Raw' }));
    expect(screen.getByTestId('json-viewer-body').textContent).toBe('[1,{"a":2}]');
  });
});
