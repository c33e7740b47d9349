import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { invoke } from './invoke';
import { errorText } from './error-text';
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

describe('invoke', () => {
  it('drops undefined arguments and keeps null', async () => {
    fake.answer({ get_query_history: [] });
    await invoke('get_query_history', { connectionId: null, limit: undefined, offset: 5 });
    expect(fake.calls).toEqual([{ cmd: 'get_query_history', args: { connectionId: null, offset: 5 } }]);
  });

  it('sends an empty object when a command takes no arguments', async () => {
    fake.answer({ get_connections: [] });
    await invoke('get_connections');
    expect(fake.calls[0]?.args).toEqual({});
  });

  it('resolves a command without a value with null', async () => {
    fake.answer({ update_setting: null });
    await expect(invoke('update_setting', { key: 'theme', value: 'light' })).resolves.toBeNull();
  });

  it("rejects with the backend's text, which is shown unchanged", async () => {
    fake.answer({ get_schemas: rejectWith('Connection not found') });
    const rejection: unknown = await invoke('get_schemas', { connectionId: 'c1' }).catch((e: unknown) => e);
    expect(typeof rejection).toBe('string');
    expect(errorText(rejection)).toBe('Connection not found');
  });

  it('carries a raw body as base64 data', async () => {
    fake.answer({ 'plugin:fs|write_file': null });
    await invoke('plugin:fs|write_file', { path: '/tmp/x.bin' }, { data: new Uint8Array([0, 1, 2, 250, 255]) });
    expect(fake.calls[0]?.args).toEqual({ path: '/tmp/x.bin', data: 'AAEC+v8=' });
  });
});

describe('errorText', () => {
  const cases: { name: string; reason: unknown; text: string }[] = [
    { name: 'backend text', reason: 'Connection failed: timeout', text: 'Connection failed: timeout' },
    { name: 'error object', reason: new Error('No IPC bridge'), text: 'No IPC bridge' },
    { name: 'error subclass', reason: new TypeError('bad'), text: 'bad' },
    { name: 'number', reason: 42, text: '42' },
    { name: 'null', reason: null, text: 'null' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(errorText(c.reason)).toBe(c.text);
    });
  }
});
