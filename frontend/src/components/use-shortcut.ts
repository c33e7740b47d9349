// Binds one customizable shortcut while the calling view is mounted.
import { useEffect } from 'react';
import { bindingText, matchesBinding, parseBinding, type ShortcutId } from '../lib/shortcuts';
import { useSettingsStore } from '../stores/settings-store';

export function useShortcut(id: ShortcutId, action: () => void): void {
  const shortcuts = useSettingsStore((s) => s.settings?.shortcuts);
  useEffect(() => {
    const binding = parseBinding(bindingText(id, shortcuts));
    if (!binding) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!matchesBinding(binding, event)) return;
      event.preventDefault();
      action();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [id, action, shortcuts]);
}
