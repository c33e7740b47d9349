// The home search field: filters after a short pause in typing, and hands a pasted connection URI
// straight to the new-connection view.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useShortcut } from '../../components/use-shortcut';
import { isConnectionUri } from '../../lib/connection-uri';
import { bindingText, runsOnApple, shortcutHint } from '../../lib/shortcuts';
import { useSettingsStore } from '../../stores/settings-store';
import { useUiStore } from '../../stores/ui-store';
import { SearchIcon } from './home-icons';

export const SEARCH_DEBOUNCE_MS = 150;

export function ConnectionSearchBox() {
  const searchQuery = useUiStore((s) => s.searchQuery);
  const shortcuts = useSettingsStore((s) => s.settings?.shortcuts);
  const hint = shortcutHint(bindingText('command_palette', shortcuts), runsOnApple());
  const [text, setText] = useState(searchQuery);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  // Follow the query when it changes elsewhere (for example "Clear").
  const [followed, setFollowed] = useState(searchQuery);
  if (followed !== searchQuery) {
    setFollowed(searchQuery);
    setText(searchQuery);
  }

  const cancelPending = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancelPending, []);

  const onChange = (next: string) => {
    setText(next);
    const ui = useUiStore.getState();
    if (isConnectionUri(next)) {
      cancelPending();
      ui.setSearchQuery('');
      ui.setPrefilledConnectionString(next);
      ui.setActiveView('new-connection');
      return;
    }
    cancelPending();
    timer.current = setTimeout(() => {
      timer.current = null;
      useUiStore.getState().setSearchQuery(next);
    }, SEARCH_DEBOUNCE_MS);
  };

  useShortcut(
    'command_palette',
    useCallback(() => inputRef.current?.focus(), []),
  );

  return (
    <div className="kv-search">
      <SearchIcon size={16} className="kv-search__icon" />
      <input
        ref={inputRef}
        type="text"
        className="kv-search__input"
        value={text}
        placeholder="Search connections, folders, tags... or paste a DB URL"
        aria-label="Search connections"
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          cancelPending();
          setText('');
          useUiStore.getState().setSearchQuery('');
          event.currentTarget.blur();
        }}
      />
      {hint !== '' && (
        <kbd className="kv-search__hint" aria-hidden="true">
          {hint}
        </kbd>
      )}
    </div>
  );
}
