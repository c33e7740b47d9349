// User preferences. A first cut: the way back and the theme choice.
import { useEffect } from 'react';
import { Button } from '../../components/Button';
import { notify } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { useUiStore } from '../../stores/ui-store';
import { errorText } from '../../ipc';

const THEMES = [
  { label: 'Light', value: 'light' },
  { label: 'Dark', value: 'dark' },
  { label: 'System', value: 'system' },
] as const;

export function SettingsScreen() {
  const settings = useSettingsStore((s) => s.settings);
  const load = useSettingsStore((s) => s.load);
  const updateSetting = useSettingsStore((s) => s.updateSetting);
  const closeSettings = useUiStore((s) => s.closeSettings);

  useEffect(() => {
    void load();
  }, [load]);

  const write = (key: string, value: string) => {
    updateSetting(key, value).catch((reason: unknown) => notify(errorText(reason), 'error'));
  };

  return (
    <div className="screen">
      <header className="screen__header">
        <Button onClick={closeSettings}>Back</Button>
        <h1 className="screen__title">General</h1>
      </header>
      {settings && (
        <section className="screen__section">
          <h2 className="screen__section-title">Theme</h2>
          <div role="radiogroup" aria-label="Theme" className="screen__actions">
            {THEMES.map((t) => (
              <Button
                key={t.value}
                role="radio"
                aria-checked={settings.theme === t.value}
                variant={settings.theme === t.value ? 'primary' : 'secondary'}
                onClick={() => write('theme', t.value)}
              >
                {t.label}
              </Button>
            ))}
          </div>
        </section>
      )}
    </div>
  );
}
