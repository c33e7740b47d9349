import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createWebkitTransport, detectTransport, setTransport, TOKEN_STORAGE_KEY } from './transport';
import { invoke } from './invoke';
import { FakeSocket, jsonResponse, makeFakeWindow } from '../test/fake-window';

beforeEach(() => {
  FakeSocket.instances = [];
});

afterEach(() => {
  setTransport(undefined);
});

describe('transport selection', () => {
  it('uses the window bridge when the message handler exists', () => {
    const { win, asWindow } = makeFakeWindow('korvanta://app/index.html');
    Object.assign(win, { webkit: { messageHandlers: { korvanta: { postMessage: vi.fn() } } } });
    expect(detectTransport(asWindow)?.kind).toBe('webkit');
  });

  it('uses serve mode when the address carries a token, and keeps the token out of the address', () => {
    const { win, asWindow, storage } = makeFakeWindow('http://127.0.0.1:4567/#token=t0k3n');
    const transport = detectTransport(asWindow);
    expect(transport?.kind).toBe('serve');
    expect(transport?.inPagePicker).toBe(true);
    expect(storage.get(TOKEN_STORAGE_KEY)).toBe('t0k3n');
    expect(win.location.hash).toBe('');
    expect(FakeSocket.instances[0]?.url).toBe('ws://127.0.0.1:4567/events?token=t0k3n');
  });

  it('finds the token again after a reload', () => {
    const { asWindow, storage } = makeFakeWindow('http://127.0.0.1:4567/');
    storage.set(TOKEN_STORAGE_KEY, 'kept');
    expect(detectTransport(asWindow)?.kind).toBe('serve');
    expect(FakeSocket.instances[0]?.url).toContain('token=kept');
  });

  it('finds no bridge on a plain page, and invoke then rejects with an Error', async () => {
    const { asWindow } = makeFakeWindow('http://127.0.0.1:4567/');
    expect(detectTransport(asWindow)).toBeNull();
    setTransport(null);
    const rejection: unknown = await invoke('get_connections').catch((e: unknown) => e);
    expect(rejection).toBeInstanceOf(Error);
  });
});

describe('window bridge', () => {
  function bridge(postMessage: (m: unknown) => Promise<unknown>) {
    const { win, asWindow } = makeFakeWindow('korvanta://app/index.html');
    const handler = { postMessage: vi.fn(postMessage) };
    return {
      win: win as typeof win & { __korvantaEvent?: (t: string) => void },
      handler,
      t: createWebkitTransport(asWindow, handler),
    };
  }

  it('sends {cmd, args} and decodes the JSON text of the answer', async () => {
    const { handler, t } = bridge(() => Promise.resolve('[{"id":"a"}]'));
    await expect(t.call('get_tags', {})).resolves.toEqual([{ id: 'a' }]);
    expect(handler.postMessage).toHaveBeenCalledWith({ cmd: 'get_tags', args: {} });
  });

  it('answers null for the text "null"', async () => {
    const { t } = bridge(() => Promise.resolve('null'));
    await expect(t.call('update_setting', { key: 'theme', value: 'dark' })).resolves.toBeNull();
  });

  it("rejects with the backend's text, not an Error", async () => {
    const { t } = bridge(() => Promise.reject(new Error('Connection not found')));
    const rejection: unknown = await t.call('get_schemas', { connectionId: 'x' }).catch((e: unknown) => e);
    expect(rejection).toBe('Connection not found');
  });

  it('routes events pushed through __korvantaEvent', () => {
    const { win, t } = bridge(() => Promise.resolve('null'));
    const sink = vi.fn();
    t.setEventSink(sink);
    win.__korvantaEvent?.('{"event":"backup-progress","id":7,"payload":{"job_id":"j"}}');
    win.__korvantaEvent?.('not json');
    expect(sink).toHaveBeenCalledTimes(1);
    expect(sink).toHaveBeenCalledWith({ event: 'backup-progress', id: 7, payload: { job_id: 'j' } });
  });
});

describe('serve bridge', () => {
  function serve() {
    const fake = makeFakeWindow('http://127.0.0.1:4567/#token=abc');
    const transport = detectTransport(fake.asWindow);
    if (!transport) throw new Error('no transport');
    return { ...fake, transport };
  }

  it('posts to /ipc with the bearer token and unwraps {"ok": …}', async () => {
    const { win, transport } = serve();
    win.fetch.mockResolvedValue(jsonResponse({ ok: { imported: 1 } }));
    await expect(transport.call('import_connections', { json: '[]' })).resolves.toEqual({ imported: 1 });
    const [path, init] = win.fetch.mock.calls[0] ?? [];
    expect(path).toBe('/ipc');
    expect(init?.method).toBe('POST');
    expect(init?.headers).toEqual({ Authorization: 'Bearer abc', 'Content-Type': 'application/json' });
    expect(JSON.parse(init?.body as string)).toEqual({ cmd: 'import_connections', args: { json: '[]' } });
  });

  it('resolves {"ok": null} with null', async () => {
    const { win, transport } = serve();
    win.fetch.mockResolvedValue(jsonResponse({ ok: null }));
    await expect(transport.call('delete_tag', { id: 't' })).resolves.toBeNull();
  });

  it('rejects {"err": …} with the text itself', async () => {
    const { win, transport } = serve();
    win.fetch.mockResolvedValue(jsonResponse({ err: 'Command nope not found' }));
    const rejection: unknown = await transport.call('nope', {}).catch((e: unknown) => e);
    expect(rejection).toBe('Command nope not found');
  });

  it('rejects with an Error when the request cannot be delivered', async () => {
    const { win, transport } = serve();
    win.fetch.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    win.fetch.mockResolvedValueOnce(new Response('forbidden', { status: 403 }));
    await expect(transport.call('get_tags', {})).rejects.toBeInstanceOf(Error);
    await expect(transport.call('get_tags', {})).rejects.toThrow('HTTP 403');
  });

  it('delivers socket frames and reconnects after the socket drops', async () => {
    const { transport, runTimers } = serve();
    const sink = vi.fn();
    transport.setEventSink(sink);
    const first = FakeSocket.instances[0];
    first?.open();
    await transport.eventsReady();
    first?.receive('{"event":"export-progress","id":1,"payload":{"rows":3}}');
    first?.drop();
    runTimers();
    const second = FakeSocket.instances[1];
    expect(second?.url).toBe('ws://127.0.0.1:4567/events?token=abc');
    second?.receive('{"event":"export-progress","id":2,"payload":{"rows":9}}');
    expect(sink.mock.calls.map(([m]) => (m as { id: number }).id)).toEqual([1, 2]);
  });
});
