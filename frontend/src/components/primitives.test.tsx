import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { Button } from './Button';
import { ConfirmDialog } from './ConfirmDialog';
import { ErrorBanner } from './ErrorBanner';
import { Modal, MODAL_LEAVE_MS } from './Modal';
import { NotificationToaster } from './NotificationToaster';
import { PasswordInput } from './PasswordInput';
import { Select } from './Select';
import { Switch } from './Switch';
import { TextInput } from './TextInput';
import { useNotificationStore } from '../stores/notification-store';

describe('Button', () => {
  const cases = [
    { variant: undefined, cls: 'kv-button--primary' },
    { variant: 'secondary' as const, cls: 'kv-button--secondary' },
    { variant: 'ghost' as const, cls: 'kv-button--ghost' },
  ];
  for (const c of cases) {
    it(`variant ${c.variant ?? 'default'}`, () => {
      render(
        <Button variant={c.variant} className="extra" title="t">
          Go
        </Button>,
      );
      const button = screen.getByRole('button', { name: 'Go' });
      expect(button.className).toContain(c.cls);
      expect(button.className).toContain('extra');
      expect(button.getAttribute('title')).toBe('t');
      expect(button.getAttribute('type')).toBe('button');
    });
  }

  it('a disabled button does not click', async () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        No
      </Button>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'No' }));
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe('fields', () => {
  function Controlled({ onChange }: { onChange?: (t: string) => void }) {
    const [value, setValue] = useState('');
    return (
      <PasswordInput
        value={value}
        aria-label="Password"
        onChange={(t) => {
          setValue(t);
          onChange?.(t);
        }}
      />
    );
  }

  it('TextInput reports the new text and passes attributes through', async () => {
    const onChange = vi.fn();
    const onKeyDown = vi.fn();
    render(<TextInput value="" onChange={onChange} onKeyDown={onKeyDown} placeholder="Host" aria-label="Host" />);
    const input = screen.getByRole('textbox', { name: 'Host' });
    expect(input.getAttribute('placeholder')).toBe('Host');
    await userEvent.type(input, 'x');
    expect(onChange).toHaveBeenCalledWith('x');
    expect(onKeyDown).toHaveBeenCalled();
  });

  it('PasswordInput hides the text and keeps it when shown', async () => {
    render(<Controlled />);
    const input = screen.getByLabelText<HTMLInputElement>('Password');
    expect(input.type).toBe('password');
    await userEvent.type(input, 's3cret');
    await userEvent.click(screen.getByRole('button', { name: 'Show password' }));
    expect(input.type).toBe('text');
    expect(input.value).toBe('s3cret');
    await userEvent.click(screen.getByRole('button', { name: 'Hide password' }));
    expect(input.type).toBe('password');
    expect(input.value).toBe('s3cret');
  });

  it('Select lists options in order and reports the chosen value', async () => {
    const onChange = vi.fn();
    render(
      <Select
        value="b"
        label="Size"
        onChange={onChange}
        options={[
          { value: 'a', label: 'Small' },
          { value: 'b', label: 'Medium' },
        ]}
      />,
    );
    const select = screen.getByRole('combobox', { name: 'Size' });
    expect([...select.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['Small', 'Medium']);
    await userEvent.selectOptions(select, 'a');
    expect(onChange).toHaveBeenCalledWith('a');
  });

  it('Switch reports the opposite state', async () => {
    const onChange = vi.fn();
    const { rerender } = render(<Switch checked={false} onChange={onChange} label="Minimap" />);
    const toggle = screen.getByRole('switch', { name: 'Minimap' });
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    await userEvent.click(toggle);
    expect(onChange).toHaveBeenLastCalledWith(true);
    rerender(<Switch checked onChange={onChange} label="Minimap" />);
    await userEvent.click(toggle);
    expect(onChange).toHaveBeenLastCalledWith(false);
  });
});

describe('Modal', () => {
  it('Escape closes once, also from a field inside the panel', async () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose}>
        <input aria-label="inside" />
      </Modal>,
    );
    screen.getByLabelText('inside').focus();
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a click on the backdrop closes; one inside the panel does not', async () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose}>
        <p>content</p>
      </Modal>,
    );
    await userEvent.click(screen.getByText('content'));
    expect(onClose).not.toHaveBeenCalled();
    // A press that starts inside and is released on the backdrop is no backdrop click.
    fireEvent.mouseDown(screen.getByText('content'));
    fireEvent.click(screen.getByTestId('animated-backdrop'));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByTestId('animated-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('leaves the content until the leave animation ended', () => {
    vi.useFakeTimers();
    try {
      const { rerender } = render(
        <Modal open onClose={() => {}}>
          <p>content</p>
        </Modal>,
      );
      rerender(
        <Modal open={false} onClose={() => {}}>
          <p>content</p>
        </Modal>,
      );
      expect(screen.getByText('content')).toBeTruthy();
      act(() => {
        vi.advanceTimersByTime(MODAL_LEAVE_MS);
      });
      expect(screen.queryByText('content')).toBeNull();
      expect(screen.queryByTestId('animated-backdrop')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('draws nothing while closed', () => {
    render(
      <Modal open={false} onClose={() => {}}>
        <p>content</p>
      </Modal>,
    );
    expect(screen.queryByTestId('animated-backdrop')).toBeNull();
  });
});

describe('ConfirmDialog', () => {
  it('defaults the confirm label and cancels on Escape', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog open title="Delete connection" message="Really?" onConfirm={onConfirm} onCancel={onCancel} />,
    );
    expect(screen.getByRole('heading', { name: 'Delete connection' })).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await userEvent.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('takes its own label and variant', () => {
    render(
      <ConfirmDialog
        open
        title="t"
        message="m"
        confirmLabel="Delete"
        confirmVariant="secondary"
        onConfirm={() => {}}
        onCancel={() => {}}
      />,
    );
    expect(screen.getByRole('button', { name: 'Delete' }).className).toContain('kv-button--secondary');
  });
});

describe('ErrorBanner and toaster', () => {
  it('draws nothing without an error text', () => {
    for (const error of ['', null, undefined]) {
      const { container, unmount } = render(<ErrorBanner error={error} onRetry={() => {}} />);
      expect(container.innerHTML).toBe('');
      unmount();
    }
  });

  it('shows the text and retries', async () => {
    const onRetry = vi.fn();
    render(<ErrorBanner error="database is locked" onRetry={onRetry} />);
    expect(screen.getByRole('alert').textContent).toContain('database is locked');
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it('stacks toasts oldest first and dismisses one by hand', async () => {
    useNotificationStore.setState({ notifications: [] });
    const { container } = render(<NotificationToaster />);
    expect(container.innerHTML).toBe('');
    act(() => {
      useNotificationStore.getState().notify('Saved', 'success');
      useNotificationStore.getState().notify('Failed to connect: refused', 'error');
    });
    const toasts = screen.getAllByRole('status');
    expect(toasts.map((t) => [t.textContent, t.dataset.type])).toEqual([
      ['Saved', 'success'],
      ['Failed to connect: refused', 'error'],
    ]);
    await userEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[0]!);
    expect(screen.getAllByRole('status').map((t) => t.textContent)).toEqual(['Failed to connect: refused']);
  });
});
