// The library of saved connections. A first cut: the list, search focus and the way to the other views.
import { useCallback, useRef } from 'react';
import { Button } from '../../components/Button';
import { TextInput } from '../../components/TextInput';
import { useShortcut } from '../../app/use-shortcut';
import { useConnectionsStore } from '../../stores/connections-store';
import { useUiStore } from '../../stores/ui-store';

export function HomeScreen() {
  const connections = useConnectionsStore((s) => s.connections);
  const recordRecent = useConnectionsStore((s) => s.recordRecent);
  const searchQuery = useUiStore((s) => s.searchQuery);
  const setSearchQuery = useUiStore((s) => s.setSearchQuery);
  const setActiveView = useUiStore((s) => s.setActiveView);
  const setActiveConnectionId = useUiStore((s) => s.setActiveConnectionId);
  const openSettings = useUiStore((s) => s.openSettings);
  const searchRef = useRef<HTMLInputElement>(null);

  useShortcut(
    'command_palette',
    useCallback(() => searchRef.current?.focus(), []),
  );

  const open = (id: string) => {
    void recordRecent(id);
    setActiveConnectionId(id);
    setActiveView('db-viewer');
  };

  const query = searchQuery.trim().toLowerCase();
  const shown = connections.filter((c) => query === '' || c.name.toLowerCase().includes(query));

  return (
    <div className="screen">
      <header className="screen__header">
        <h1 className="screen__title">Connections</h1>
        <div className="screen__actions">
          <Button variant="secondary" onClick={openSettings}>
            Settings
          </Button>
          <Button onClick={() => setActiveView('new-connection')}>New Connection</Button>
        </div>
      </header>
      <TextInput
        ref={searchRef}
        value={searchQuery}
        onChange={setSearchQuery}
        placeholder="Search connections"
        aria-label="Search connections"
      />
      <ul className="screen__list" aria-label="Saved connections">
        {shown.map((c) => (
          <li key={c.id}>
            <button type="button" className="screen__list-item" onClick={() => open(c.id)}>
              <span className="screen__list-name">{c.name}</span>
              <span className="screen__list-meta">{c.db_type}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
