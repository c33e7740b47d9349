import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/react';
import { useSettingsStore } from '../stores/settings-store';
import { settings } from '../test/fixtures';
import { useShortcut } from './use-shortcut';
import type { ShortcutId } from '../lib/shortcuts';

function Probe({ id, action }: { id: ShortcutId; action: () => void }) {
  useShortcut(id, action);
  return null;
}

beforeEach(() => useSettingsStore.setState({ settings: null }));
afterEach(() => useSettingsStore.setState({ settings: null }));

const press = (key: string, mods: { metaKey?: boolean; ctrlKey?: boolean; shiftKey?: boolean } = {}) =>
  fireEvent.keyDown(window, { key, ...mods });

it('fires the default binding with Cmd or Ctrl and prevents the default action', () => {
  const action = vi.fn();
  render(<Probe id="command_palette" action={action} />);
  const event = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, cancelable: true, bubbles: true });
  window.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(true);
  press('k', { metaKey: true });
  press('k');
  press('j', { metaKey: true });
  expect(action).toHaveBeenCalledTimes(2);
});

it('follows the settings map, where an empty entry disables the shortcut', () => {
  const action = vi.fn();
  render(<Probe id="close_tab" action={action} />);
  act(() => useSettingsStore.setState({ settings: settings({ shortcuts: { close_tab: 'Ctrl+Q' } }) }));
  press('w', { metaKey: true });
  press('q', { ctrlKey: true, shiftKey: true });
  expect(action).toHaveBeenCalledTimes(1);
  act(() => useSettingsStore.setState({ settings: settings({ shortcuts: { close_tab: '' } }) }));
  press('w', { metaKey: true });
  press('q', { ctrlKey: true });
  expect(action).toHaveBeenCalledTimes(1);
});

it('an invalid binding disables only its own shortcut', () => {
  const palette = vi.fn();
  const close = vi.fn();
  useSettingsStore.setState({ settings: settings({ shortcuts: { command_palette: 'Shift' } }) });
  render(
    <>
      <Probe id="command_palette" action={palette} />
      <Probe id="close_tab" action={close} />
    </>,
  );
  press('k', { metaKey: true });
  press('w', { metaKey: true });
  expect(palette).not.toHaveBeenCalled();
  expect(close).toHaveBeenCalledTimes(1);
});

it('stops listening when the view unmounts', () => {
  const action = vi.fn();
  const { unmount } = render(<Probe id="close_tab" action={action} />);
  unmount();
  press('w', { metaKey: true });
  expect(action).not.toHaveBeenCalled();
});
