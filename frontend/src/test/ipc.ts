// For tests outside the ipc module: swap the bridge for an in-memory fake and back.
import { createFakeTransport, type FakeAnswer, type FakeTransport } from './fake-transport';
import { setTransport } from '../ipc/transport';

export { rejectWith, type FakeTransport, type FakeAnswer } from './fake-transport';

export function installFakeTransport(
  table: Record<string, FakeAnswer> = {},
  options: Parameters<typeof createFakeTransport>[1] = {},
): FakeTransport {
  const fake = createFakeTransport(table, options);
  setTransport(fake);
  return fake;
}

/** Forgets the fake; the next call detects the real bridge again. */
export function resetTransport(): void {
  setTransport(undefined);
}
