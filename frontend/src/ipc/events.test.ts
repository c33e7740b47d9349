import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { listen } from './events';
import { createFakeTransport, rejectWith, type FakeTransport } from '../test/fake-transport';
import { setTransport } from './transport';

let fake: FakeTransport;

beforeEach(() => {
  fake = createFakeTransport();
  setTransport(fake);
});

afterEach(() => {
  setTransport(undefined);
});

const exportPayload = { job_id: 'j1', status: 'running', rows: 10, error: null } as const;

it('subscribes by name and hands the handler the whole event record', async () => {
  const handler = vi.fn();
  await listen('export-progress', handler);
  expect(fake.callsOf('plugin:event|listen')).toEqual([
    { cmd: 'plugin:event|listen', args: { event: 'export-progress' } },
  ]);

  fake.emit('export-progress', exportPayload, 41);
  fake.emit('backup-progress', { job_id: 'other' }, 42);
  expect(handler).toHaveBeenCalledTimes(1);
  expect(handler).toHaveBeenCalledWith({ event: 'export-progress', id: 41, payload: exportPayload });
});

it('unsubscribing removes the handler and drops the subscription by its id', async () => {
  fake.answer({ 'plugin:event|listen': 17 });
  const handler = vi.fn();
  const unlisten = await listen('export-progress', handler);
  await unlisten();
  expect(fake.callsOf('plugin:event|unlisten')).toEqual([
    { cmd: 'plugin:event|unlisten', args: { event: 'export-progress', eventId: 17 } },
  ]);
  fake.emit('export-progress', exportPayload);
  expect(handler).not.toHaveBeenCalled();
  await unlisten();
  expect(fake.callsOf('plugin:event|unlisten')).toHaveLength(1);
});

it('keeps other handlers of the same event when one unsubscribes', async () => {
  const first = vi.fn();
  const second = vi.fn();
  const unlistenFirst = await listen('backup-progress', first);
  await listen('backup-progress', second);
  await unlistenFirst();
  fake.emit('backup-progress', { job_id: 'j', status: 'completed' });
  expect(first).not.toHaveBeenCalled();
  expect(second).toHaveBeenCalledTimes(1);
});

it('delivers an event that arrives before the shell has answered the subscription', async () => {
  const handler = vi.fn();
  fake.answer({
    'plugin:event|listen': () => {
      fake.emit('backup-progress', { job_id: 'early' });
      return 3;
    },
  });
  await listen('backup-progress', handler);
  expect(handler).toHaveBeenCalledTimes(1);
});

it('rejects when the shell refuses, leaving no handler behind', async () => {
  fake.answer({ 'plugin:event|listen': rejectWith('Command plugin:event|listen not allowed by ACL') });
  const handler = vi.fn();
  await expect(listen('export-progress', handler)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
  fake.emit('export-progress', exportPayload);
  expect(handler).not.toHaveBeenCalled();
});
