import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { NOTIFICATION_LIFETIME_MS, useNotificationStore } from './notification-store';

beforeEach(() => {
  vi.useFakeTimers();
  useNotificationStore.setState({ notifications: [] });
});
afterEach(() => vi.useRealTimers());

const shown = () => useNotificationStore.getState().notifications;

it('shows each notification for 4000 ms from its own creation, oldest first', () => {
  const { notify } = useNotificationStore.getState();
  notify('first', 'success');
  vi.advanceTimersByTime(1000);
  notify('second', 'error');
  expect(shown().map((n) => n.message)).toEqual(['first', 'second']);
  vi.advanceTimersByTime(NOTIFICATION_LIFETIME_MS - 1000 - 1);
  expect(shown()).toHaveLength(2);
  vi.advanceTimersByTime(1);
  expect(shown().map((n) => n.message)).toEqual(['second']);
  vi.advanceTimersByTime(1000);
  expect(shown()).toEqual([]);
});

it('defaults to info and numbers ids across the page', () => {
  const { notify } = useNotificationStore.getState();
  notify('a');
  notify('b');
  const [a, b] = shown();
  expect(a?.type).toBe('info');
  expect(a?.id).toMatch(/^notif-\d+$/);
  expect(Number(b?.id.slice(6))).toBe(Number(a?.id.slice(6)) + 1);
});

it('a dismissed notification does not come back, and its timer removes nothing else', () => {
  const { notify, dismiss } = useNotificationStore.getState();
  notify('gone');
  const id = shown()[0]!.id;
  dismiss(id);
  vi.advanceTimersByTime(2000);
  notify('stays');
  vi.advanceTimersByTime(2000);
  expect(shown().map((n) => n.message)).toEqual(['stays']);
  dismiss('notif-unknown');
  expect(shown()).toHaveLength(1);
});
