// Recording and resetting the customizable shortcuts; the fixed ones are listed for reference.
import { useEffect, useState } from 'react';
import { DEFAULT_SHORTCUTS, runsOnApple, shortcutHint, type ShortcutId } from '../../lib/shortcuts';
import { useSettingsStore } from '../../stores/settings-store';
import { PencilIcon } from '../home';
import { bindingFromKey, CUSTOM_SHORTCUTS, SYSTEM_SHORTCUTS } from './settings-model';

export function ShortcutsTab({ write }: { write: (key: string, value: string) => void }) {
  const shortcuts = useSettingsStore((s) => s.settings?.shortcuts);
  const [recording, setRecording] = useState<ShortcutId | null>(null);
  const apple = runsOnApple();

  // While recording, every key press is ours: caught on the way down, before any other listener.
  useEffect(() => {
    if (recording === null) return;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const binding = bindingFromKey(event);
      if (binding === null) return;
      setRecording(null);
      const current = useSettingsStore.getState().settings?.shortcuts ?? {};
      write('shortcuts', JSON.stringify({ ...current, [recording]: binding }));
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [recording, write]);

  const reset = (id: ShortcutId) => {
    const rest = { ...(useSettingsStore.getState().settings?.shortcuts ?? {}) };
    delete rest[id];
    write('shortcuts', JSON.stringify(rest));
  };

  return (
    <div className="kv-settings__sections">
      <section className="kv-settings__section">
        <h3 className="kv-settings__section-title">Customizable Shortcuts</h3>
        <p className="kv-settings__note">
          Click the pencil icon to record a new key combination. Click the shortcut to reset to default.
        </p>
        {CUSTOM_SHORTCUTS.map(({ id, description }) => {
          const own = shortcuts?.[id];
          const isRecording = recording === id;
          return (
            <div
              key={id}
              className={`kv-settings__row kv-settings__row--shortcut${isRecording ? ' kv-settings__row--recording' : ''}`}
              data-testid={`shortcut-${id}`}
            >
              <div className="kv-settings__row-text">
                <span className="kv-settings__row-title">{description}</span>
              </div>
              <div className="kv-settings__control">
                {isRecording ? (
                  <kbd className="kv-keycap kv-keycap--listening">Listening…</kbd>
                ) : own ? (
                  <button
                    type="button"
                    className="kv-settings__binding"
                    title="Reset to default"
                    onClick={() => reset(id)}
                  >
                    {shortcutHint(own, apple)}
                  </button>
                ) : (
                  <kbd className="kv-keycap">{shortcutHint(DEFAULT_SHORTCUTS[id], apple)}</kbd>
                )}
                <button
                  type="button"
                  className="kv-icon-button kv-settings__record"
                  title="Record new shortcut"
                  aria-label="Record new shortcut"
                  onClick={() => setRecording(id)}
                >
                  <PencilIcon size={14} />
                </button>
              </div>
            </div>
          );
        })}
      </section>
      <section className="kv-settings__section">
        <h3 className="kv-settings__section-title">System Shortcuts</h3>
        <p className="kv-settings__note">These shortcuts are standard across all applications and cannot be changed.</p>
        {SYSTEM_SHORTCUTS.map(({ description, keys }) => (
          <div key={description} className="kv-settings__row">
            <div className="kv-settings__row-text">
              <span className="kv-settings__row-title">{description}</span>
            </div>
            <div className="kv-settings__control">
              {keys.map((key) => (
                <kbd key={key} className="kv-keycap">
                  {key}
                </kbd>
              ))}
            </div>
          </div>
        ))}
      </section>
    </div>
  );
}
