// A minimal stand-in for `window`, enough for the transports: address, history, storage, fetch,
// WebSocket and timers, all observable.
import { vi } from 'vitest';

export class FakeSocket {
  static instances: FakeSocket[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  constructor(public url: string) {
    FakeSocket.instances.push(this);
  }
  open() {
    this.onopen?.();
  }
  receive(data: unknown) {
    this.onmessage?.({ data });
  }
  drop() {
    this.onclose?.();
  }
}

export function makeFakeWindow(href: string) {
  const url = new URL(href);
  const storage = new Map<string, string>();
  const timers: (() => void)[] = [];
  const win = {
    location: {
      protocol: url.protocol,
      host: url.host,
      hash: url.hash,
      pathname: url.pathname,
      search: url.search,
    },
    history: {
      state: null,
      replaceState: vi.fn((_state: unknown, _title: string, to: string) => {
        const next = new URL(to, url);
        win.location.hash = next.hash;
        win.location.pathname = next.pathname;
        win.location.search = next.search;
      }),
    },
    sessionStorage: {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
    },
    fetch: vi.fn<(input: string, init: RequestInit) => Promise<Response>>(),
    WebSocket: FakeSocket,
    setTimeout: (fn: () => void) => {
      timers.push(fn);
      return timers.length;
    },
  };
  return {
    win,
    asWindow: win as unknown as Window,
    storage,
    /** Runs the timers queued so far (reconnects). */
    runTimers() {
      for (const fn of timers.splice(0)) fn();
    },
  };
}

export function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}
