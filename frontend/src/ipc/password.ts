import { deleteConnectionPassword, saveConnectionPassword } from './commands/store';

/**
 * Keeps a saved connection's database password in the credential store in step with its
 * `use_keychain` choice. An absent choice counts as true; with keychain on and no password given,
 * whatever is stored stays.
 */
export async function syncConnectionPassword(
  connectionId: string,
  useKeychain: boolean | null | undefined,
  password: string | null | undefined,
): Promise<void> {
  const keep = useKeychain ?? true;
  if (keep) {
    if (typeof password === 'string' && password !== '') {
      await saveConnectionPassword(connectionId, password);
    }
    return;
  }
  try {
    await deleteConnectionPassword(connectionId);
  } catch {
    // Nothing stored is fine: the goal is only that no password remains.
  }
}
