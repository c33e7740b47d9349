// In-memory carrier for tests: records every call and answers from a table.
import type { EventMessage, EventSink, Transport } from '../ipc/transport';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * An answer: a plain value resolves; a function is called with the args and its return value (or
 * promise) is the answer, so throwing a string from it rejects with that backend text.
 */
export type FakeAnswer = unknown;

export interface FakeTransport extends Transport {
  readonly calls: RecordedCall[];
  /** Adds or replaces answers. */
  answer(table: Record<string, FakeAnswer>): void;
  /** Delivers an event frame as the backend would. */
  emit(event: string, payload: unknown, id?: number): void;
  /** Calls of one command, in order. */
  callsOf(cmd: string): RecordedCall[];
}

/** An answer that rejects with the backend text `text`. */
export function rejectWith(text: string): () => never {
  return () => {
    throw text;
  };
}

export function createFakeTransport(
  table: Record<string, FakeAnswer> = {},
  options: {
    inPagePicker?: boolean;
    /** Answer for commands missing from the table; without it they fail as unknown commands. */
    fallback?: FakeAnswer;
  } = {},
): FakeTransport {
  const answers = new Map<string, FakeAnswer>(Object.entries(table));
  const calls: RecordedCall[] = [];
  let sink: EventSink = () => {};
  let nextEventId = 1;
  let nextFrameId = 1;

  const defaults: Record<string, FakeAnswer> = {
    'plugin:event|listen': () => nextEventId++,
    'plugin:event|unlisten': null,
  };

  return {
    kind: 'fake',
    inPagePicker: options.inPagePicker ?? false,
    calls,
    async call(cmd, args) {
      calls.push({ cmd, args: { ...args } });
      let entry: FakeAnswer;
      if (answers.has(cmd)) entry = answers.get(cmd);
      else if (cmd in defaults) entry = defaults[cmd];
      else if ('fallback' in options) entry = options.fallback;
      else throw `Command ${cmd} not found`;
      const value: unknown = typeof entry === 'function' ? await (entry as (a: unknown) => unknown)(args) : entry;
      return value === undefined ? null : value;
    },
    setEventSink(next) {
      sink = next;
    },
    eventsReady: () => Promise.resolve(),
    answer(more) {
      for (const [cmd, entry] of Object.entries(more)) answers.set(cmd, entry);
    },
    emit(event, payload, id) {
      const message: EventMessage = { event, id: id ?? nextFrameId++, payload };
      sink(message);
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
  };
}
