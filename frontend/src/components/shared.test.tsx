import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { DropdownSelect } from './DropdownSelect';
import { FilterBox } from './FilterBox';
import { Menu, MenuItem } from './Menu';
import { ModalDialog } from './ModalDialog';

function Probe({
  closeOnEscape = false,
  onOpenChange,
}: {
  closeOnEscape?: boolean;
  onOpenChange?: (o: boolean) => void;
}) {
  return (
    <div>
      <p>outside</p>
      <Menu
        label="Things"
        className="anchor"
        trigger={(open) => (open ? 'Close things' : 'Open things')}
        triggerClassName={(open) => (open ? 'on' : 'off')}
        popupClassName="popup"
        closeOnEscape={closeOnEscape}
        onOpenChange={onOpenChange}
      >
        {(close) => (
          <>
            <MenuItem onSelect={close}>Plain</MenuItem>
            <MenuItem icon={<i />} danger onSelect={() => {}}>
              Danger
            </MenuItem>
          </>
        )}
      </Menu>
    </div>
  );
}

describe('Menu', () => {
  it('opens on its button, closes on a press outside and by an entry, and reports each change', async () => {
    const changes = vi.fn();
    render(<Probe onOpenChange={changes} />);
    const button = screen.getByRole('button', { name: 'Open things' });
    expect(button.getAttribute('aria-expanded')).toBe('false');
    await userEvent.click(button);
    expect(screen.getByRole('menu', { name: 'Things' })).toBeTruthy();
    expect(button.className).toBe('on');
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(screen.queryByRole('menu')).toBeNull();
    await userEvent.click(button);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Plain' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(changes.mock.calls.map((c) => c[0] as boolean)).toEqual([true, false, true, false]);
  });

  it.each([
    { closeOnEscape: true, openAfter: false },
    { closeOnEscape: false, openAfter: true },
  ])('Escape closes it only when asked ($closeOnEscape)', async ({ closeOnEscape, openAfter }) => {
    render(<Probe closeOnEscape={closeOnEscape} />);
    await userEvent.click(screen.getByRole('button', { name: 'Open things' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu') !== null).toBe(openAfter);
  });

  it('an entry with an icon puts its label in its own span; danger marks it', async () => {
    render(<Probe />);
    await userEvent.click(screen.getByRole('button', { name: 'Open things' }));
    const danger = screen.getByRole('menuitem', { name: 'Danger' });
    expect(danger.className).toBe('kv-menu__item kv-menu__item--danger');
    expect(danger.querySelector('.kv-menu__label')?.textContent).toBe('Danger');
    expect(screen.getByRole('menuitem', { name: 'Plain' }).querySelector('.kv-menu__label')).toBeNull();
  });
});

describe('FilterBox', () => {
  function Box({ onClose }: { onClose: () => void }) {
    const [value, setValue] = useState('');
    return (
      <>
        <FilterBox className="box" placeholder="Filter…" value={value} onChange={setValue} onClose={onClose} />
        <button type="button">elsewhere</button>
      </>
    );
  }

  it('takes the focus, clears with its button, and closes when it loses the focus empty', () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(<Box onClose={onClose} />);
    const input = screen.getByPlaceholderText('Filter…');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: 'ord' } });
    fireEvent.blur(input);
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter' }));
    expect((input as HTMLInputElement).value).toBe('');
    expect(screen.queryByRole('button', { name: 'Clear filter' })).toBeNull();
    fireEvent.blur(input);
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(onClose).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });
});

describe('DropdownSelect', () => {
  it('hands back the option value in its own type, with a placeholder that cannot be chosen', async () => {
    const onChange = vi.fn();
    render(
      <DropdownSelect
        label="Page size"
        value={0}
        placeholder={{ value: 0, label: 'Pick one' }}
        options={[
          { value: 50, label: '50 rows' },
          { value: 100, label: '100 rows' },
        ]}
        onChange={onChange}
      />,
    );
    const select = screen.getByRole('combobox', { name: 'Page size' });
    expect([...(select as HTMLSelectElement).options].map((o) => [o.textContent, o.disabled])).toEqual([
      ['Pick one', true],
      ['50 rows', false],
      ['100 rows', false],
    ]);
    await userEvent.selectOptions(select, '100');
    expect(onChange).toHaveBeenCalledWith(100);
  });
});

describe('ModalDialog', () => {
  it('names the dialog by its title and submits its form on Enter', async () => {
    const onSubmit = vi.fn();
    render(
      <ModalDialog
        open
        onClose={() => {}}
        title="Save Query"
        description="Save it."
        onSubmit={onSubmit}
        actions={<button type="submit">Save</button>}
      >
        <input aria-label="Name" />
      </ModalDialog>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Save Query' });
    expect(dialog.querySelector('h2')?.textContent).toBe('Save Query');
    expect(screen.getByText('Save it.')).toBeTruthy();
    await userEvent.type(screen.getByRole('textbox', { name: 'Name' }), 'x{Enter}');
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});
