// The quick connection test of one card: at most one start per 2 s, the outcome shown for 5 s.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  errorText,
  getConnectionSshPassphrase,
  getConnectionSshPassword,
  testConnection,
  type SavedConnection,
} from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { quickTestConfig, testOutcome } from './home-model';

export type CheckState = 'idle' | 'checking' | 'online' | 'offline';

export const CHECK_COOLDOWN_MS = 2000;
export const CHECK_RESULT_MS = 5000;

/** The secrets a saved connection would connect with: the session's password when it keeps none. */
async function storedSecrets(c: SavedConnection) {
  const password = await useConnectionsStore.getState().getConnectionPassword(c.id);
  let sshPassword: string | null = null;
  let sshPassphrase: string | null = null;
  if ((c.ssh_host ?? '') !== '') {
    if ((c.ssh_auth_method ?? 'password') === 'password') sshPassword = await getConnectionSshPassword(c.id);
    else sshPassphrase = await getConnectionSshPassphrase(c.id);
  }
  return { password, sshPassword, sshPassphrase };
}

export function useConnectionCheck(connection: SavedConnection): {
  state: CheckState;
  info: string;
  check: () => void;
} {
  const [state, setState] = useState<CheckState>('idle');
  const [info, setInfo] = useState('');
  const stateRef = useRef<CheckState>('idle');
  const lastStart = useRef(0);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  const connectionRef = useRef(connection);
  useEffect(() => {
    connectionRef.current = connection;
  }, [connection]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (resetTimer.current) clearTimeout(resetTimer.current);
    };
  }, []);

  const show = (next: CheckState, text: string) => {
    stateRef.current = next;
    setState(next);
    setInfo(text);
  };

  const check = useCallback(() => {
    const now = Date.now();
    if (stateRef.current === 'checking' || now - lastStart.current < CHECK_COOLDOWN_MS) return;
    lastStart.current = now;
    show('checking', '');
    const c = connectionRef.current;
    void (async () => {
      let outcome: { state: CheckState; info: string };
      try {
        const result = await testConnection(quickTestConfig(c, await storedSecrets(c)));
        outcome = testOutcome(result);
      } catch (reason) {
        outcome = { state: 'offline', info: errorText(reason) || 'offline' };
      }
      if (!mounted.current) return;
      show(outcome.state, outcome.info);
      if (resetTimer.current) clearTimeout(resetTimer.current);
      resetTimer.current = setTimeout(() => {
        resetTimer.current = null;
        if (mounted.current) show('idle', '');
      }, CHECK_RESULT_MS);
    })();
  }, []);

  return { state, info, check };
}
