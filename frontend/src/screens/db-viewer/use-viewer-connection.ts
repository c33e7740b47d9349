// Keeps the viewer's backend session in step with the shown connection id and selects what the
// viewer shows of it. The flow itself is the session store's.
import { useEffect } from 'react';
import { useViewerSessionStore } from '../../stores/viewer-session-store';

export interface ViewerConnection {
  connectionError: string | null;
  connect: () => Promise<void>;
  passwordPromptOpen: boolean;
  submitPassword: (password: string) => void;
  cancelPassword: () => void;
}

export function useViewerConnection(connectionId: string): ViewerConnection {
  // Open on show and on a changed id; close when the viewer goes away or before the next id.
  useEffect(() => {
    const session = useViewerSessionStore.getState();
    void session.openSession(connectionId);
    return () => session.closeSession(connectionId);
  }, [connectionId]);

  const connectionError = useViewerSessionStore((s) => s.connectionError);
  const passwordPromptOpen = useViewerSessionStore((s) => s.passwordPromptOpen);
  const connect = useViewerSessionStore((s) => s.reconnect);
  const submitPassword = useViewerSessionStore((s) => s.submitPassword);
  const cancelPassword = useViewerSessionStore((s) => s.cancelPassword);
  return { connectionError, connect, passwordPromptOpen, submitPassword, cancelPassword };
}
