// Backend events, routed to handlers by event name.
import { invoke } from './invoke';
import { getTransport, onTransportInstalled, type EventMessage } from './transport';
import type { BackupProgress } from './types/backup';
import type { ExportProgress } from './types/query';

export interface EventPayloads {
  'backup-progress': BackupProgress;
  'export-progress': ExportProgress;
}

export type EventName = keyof EventPayloads;

export interface BackendEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<E extends EventName> = (event: BackendEvent<EventPayloads[E]>) => void;
export type UnlistenFn = () => Promise<void>;

type AnyHandler = (event: EventMessage) => void;
const handlers = new Map<string, Set<AnyHandler>>();

function route(message: EventMessage): void {
  const set = handlers.get(message.event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(message);
    } catch (err) {
      console.error(`handler of "${message.event}" failed`, err);
    }
  }
}

onTransportInstalled((transport) => transport.setEventSink(route));

function remove(event: string, handler: AnyHandler): void {
  const set = handlers.get(event);
  if (!set) return;
  set.delete(handler);
  if (set.size === 0) handlers.delete(event);
}

/**
 * Subscribes `handler` to a backend event. Resolves, once the shell has accepted the subscription,
 * with a function that removes the handler and drops the subscription; rejects when it is refused.
 */
export async function listen<E extends EventName>(event: E, handler: EventHandler<E>): Promise<UnlistenFn> {
  // A distinct wrapper per call, so the same function subscribed twice is removed once per unlisten.
  const entry: AnyHandler = (message) => handler(message as BackendEvent<EventPayloads[E]>);
  // Registered before the shell answers: an event can arrive ahead of the reply.
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(entry);

  let eventId: number;
  try {
    await getTransport()?.eventsReady();
    eventId = await invoke('plugin:event|listen', { event });
  } catch (reason) {
    remove(event, entry);
    throw reason;
  }

  let done = false;
  return async () => {
    if (done) return;
    done = true;
    remove(event, entry);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}
