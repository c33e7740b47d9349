// The view of one open connection. A first cut: the frame with its Home and Settings entries.
import { useCallback } from 'react';
import { useShortcut } from '../../app/use-shortcut';
import { Button } from '../../components/Button';
import { useConnectionsStore } from '../../stores/connections-store';

export interface DatabaseViewerProps {
  connectionId: string;
  onGoHome: () => void;
  onOpenSettings: () => void;
}

export function DatabaseViewer({ connectionId, onGoHome, onOpenSettings }: DatabaseViewerProps) {
  const connection = useConnectionsStore((s) => s.connections.find((c) => c.id === connectionId));
  // No tabs yet: closing a tab always means going home.
  useShortcut('close_tab', useCallback(() => onGoHome(), [onGoHome]));

  return (
    <div className="screen screen--viewer">
      <nav className="screen__sidebar" aria-label="Viewer">
        <Button variant="ghost" onClick={onGoHome}>
          Home
        </Button>
        <Button variant="ghost" onClick={onOpenSettings}>
          Settings
        </Button>
      </nav>
      <div className="screen__main">
        <h1 className="screen__title">{connection ? connection.name : 'Connection not found'}</h1>
      </div>
    </div>
  );
}
