// How a call reaches the backend. Three carriers, one contract:
//   resolve with the decoded JSON value (null for none);
//   reject with the backend's error TEXT (a string) when the backend answered with a failure;
//   reject with an Error when the call could not be delivered at all.

/** One event frame as the backend sends it. */
export interface EventMessage {
  event: string;
  id: number;
  payload: unknown;
}

export type EventSink = (message: EventMessage) => void;

export type TransportKind = 'webkit' | 'serve' | 'fake';

export interface Transport {
  readonly kind: TransportKind;
  /** True where no native file picker exists and the page must ask for a path itself. */
  readonly inPagePicker: boolean;
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Where incoming events go; set once by the event router. */
  setEventSink(sink: EventSink): void;
  /** Resolves once events can be received (serve: the socket has opened or failed once). */
  eventsReady(): Promise<void>;
}

interface WebkitHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebkitHandler | undefined> };
    __korvantaEvent?: (text: string) => void;
  }
}

export const TOKEN_STORAGE_KEY = 'korvanta.token';

/** Turns one event frame (JSON text, or an already parsed object) into a message; null when malformed. */
export function parseEventFrame(frame: unknown): EventMessage | null {
  let value: unknown = frame;
  if (typeof frame === 'string') {
    try {
      value = JSON.parse(frame);
    } catch {
      return null;
    }
  }
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.event !== 'string') return null;
  return {
    event: record.event,
    id: typeof record.id === 'number' ? record.id : 0,
    payload: record.payload ?? null,
  };
}

function rejectionText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/** The WebKitGTK window: a script message handler with reply carries `{cmd, args}` and answers JSON text. */
export function createWebkitTransport(win: Window, handler: WebkitHandler): Transport {
  let sink: EventSink = () => {};
  win.__korvantaEvent = (text: string) => {
    const message = parseEventFrame(text);
    if (message) sink(message);
  };
  return {
    kind: 'webkit',
    inPagePicker: false,
    async call(cmd, args) {
      let reply: unknown;
      try {
        reply = await handler.postMessage({ cmd, args });
      } catch (reason) {
        // The handler rejects with an Error whose message is the backend's text.
        throw rejectionText(reason);
      }
      if (typeof reply !== 'string') return reply ?? null;
      try {
        return JSON.parse(reply) as unknown;
      } catch {
        throw new Error(`Malformed answer to ${cmd}`);
      }
    },
    setEventSink(next) {
      sink = next;
    },
    eventsReady: () => Promise.resolve(),
  };
}

export interface ServeTransportOptions {
  token: string;
  /** Delay before the first reconnect of the event socket; doubles up to maxReconnectMs. */
  reconnectMs?: number;
  maxReconnectMs?: number;
}

/** A browser tab on `korvanta --serve`: POST /ipc for calls, a WebSocket for events, a bearer token on both. */
export function createServeTransport(win: Window, options: ServeTransportOptions): Transport {
  const { token } = options;
  const baseDelay = options.reconnectMs ?? 250;
  const maxDelay = options.maxReconnectMs ?? 5000;
  let sink: EventSink = () => {};
  let delay = baseDelay;
  let settleReady: () => void = () => {};
  const ready = new Promise<void>((resolve) => {
    settleReady = resolve;
  });

  const connect = () => {
    const scheme = win.location.protocol === 'https:' ? 'wss:' : 'ws:';
    const url = `${scheme}//${win.location.host}/events?token=${encodeURIComponent(token)}`;
    let socket: WebSocket;
    try {
      socket = new (win as Window & typeof globalThis).WebSocket(url);
    } catch {
      settleReady();
      scheduleReconnect();
      return;
    }
    socket.onopen = () => {
      delay = baseDelay;
      settleReady();
    };
    socket.onmessage = (ev: MessageEvent) => {
      const message = parseEventFrame(ev.data);
      if (message) sink(message);
    };
    socket.onclose = () => {
      settleReady();
      scheduleReconnect();
    };
  };
  const scheduleReconnect = () => {
    const wait = delay;
    delay = Math.min(delay * 2, maxDelay);
    win.setTimeout(connect, wait);
  };
  connect();

  return {
    kind: 'serve',
    inPagePicker: true,
    async call(cmd, args) {
      let response: Response;
      try {
        response = await win.fetch('/ipc', {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
          body: JSON.stringify({ cmd, args }),
        });
      } catch (reason) {
        throw new Error(`IPC request failed: ${rejectionText(reason)}`, { cause: reason });
      }
      let body: unknown;
      try {
        body = await response.json();
      } catch {
        body = undefined;
      }
      if (typeof body === 'object' && body !== null) {
        const answer = body as Record<string, unknown>;
        if (response.ok && 'ok' in answer) return answer.ok ?? null;
        if ('err' in answer) throw String(answer.err);
      }
      throw new Error(`IPC request failed: HTTP ${response.status}`);
    },
    setEventSink(next) {
      sink = next;
    },
    eventsReady: () => ready,
  };
}

/**
 * Reads the serve-mode token: from `#token=…` in the address (then kept in session storage so a
 * reload still works, and removed from the visible address), else from session storage.
 */
export function takeServeToken(win: Window): string | null {
  const hash = win.location.hash.startsWith('#') ? win.location.hash.slice(1) : win.location.hash;
  const fromHash = new URLSearchParams(hash).get('token');
  if (fromHash) {
    try {
      win.sessionStorage.setItem(TOKEN_STORAGE_KEY, fromHash);
    } catch {
      // Storage may be disabled; the token still lives in memory for this page.
    }
    win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search);
    return fromHash;
  }
  try {
    return win.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Picks the carrier for this page; null when the page runs outside both the window and the serve host. */
export function detectTransport(win: Window): Transport | null {
  const handler = win.webkit?.messageHandlers?.korvanta;
  if (handler && typeof handler.postMessage === 'function') return createWebkitTransport(win, handler);
  if (win.location.protocol === 'http:' || win.location.protocol === 'https:') {
    const token = takeServeToken(win);
    if (token) return createServeTransport(win, { token });
  }
  return null;
}

let current: Transport | null | undefined;
const installListeners: ((transport: Transport) => void)[] = [];

/** Picks the bridge now; in serve mode this takes the token out of the address. */
export function startBridge(): void {
  getTransport();
}

/** The active transport, detected on first use. */
export function getTransport(): Transport | null {
  if (current === undefined) {
    current = typeof window === 'undefined' ? null : detectTransport(window);
    if (current) for (const hook of installListeners) hook(current);
  }
  return current;
}

/** Replaces the transport (tests install a fake here); undefined makes the next use detect again. */
export function setTransport(transport: Transport | null | undefined): void {
  current = transport;
  if (current) for (const hook of installListeners) hook(current);
}

/** Runs `hook` for every transport that becomes active (the event router attaches itself this way). */
export function onTransportInstalled(hook: (transport: Transport) => void): void {
  installListeners.push(hook);
  if (current) hook(current);
}
