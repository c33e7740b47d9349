import { afterEach, beforeEach, expect, it } from 'vitest';
import { syncConnectionPassword } from './password';
import { createFakeTransport, rejectWith, type FakeTransport } from '../test/fake-transport';
import { setTransport } from './transport';

let fake: FakeTransport;

beforeEach(() => {
  fake = createFakeTransport({
    save_connection_password: null,
    // No entry stored: the delete may fail, and that must not matter.
    delete_connection_password: rejectWith('No matching entry found in secure storage'),
  });
  setTransport(fake);
});

afterEach(() => {
  setTransport(undefined);
});

const cases: {
  name: string;
  useKeychain: boolean | null | undefined;
  password: string | null | undefined;
  sent: { cmd: string; args: Record<string, unknown> }[];
}[] = [
  {
    name: 'keychain on with a password saves it',
    useKeychain: true,
    password: 's3cret',
    sent: [{ cmd: 'save_connection_password', args: { connectionId: 'c1', password: 's3cret' } }],
  },
  {
    name: 'absent choice counts as keychain on',
    useKeychain: null,
    password: 'pw',
    sent: [{ cmd: 'save_connection_password', args: { connectionId: 'c1', password: 'pw' } }],
  },
  {
    name: 'keychain off deletes and ignores a missing entry',
    useKeychain: false,
    password: undefined,
    sent: [{ cmd: 'delete_connection_password', args: { connectionId: 'c1' } }],
  },
  { name: 'keychain on with an empty password sends nothing', useKeychain: true, password: '', sent: [] },
  { name: 'absent choice and no password sends nothing', useKeychain: undefined, password: null, sent: [] },
];

for (const c of cases) {
  it(c.name, async () => {
    await expect(syncConnectionPassword('c1', c.useKeychain, c.password)).resolves.toBeUndefined();
    expect(fake.calls).toEqual(c.sent);
  });
}

it('passes a failure to save on to the caller', async () => {
  fake.answer({ save_connection_password: rejectWith('Secret Service is not available') });
  await expect(syncConnectionPassword('c1', true, 'pw')).rejects.toBe('Secret Service is not available');
});
