import { afterEach, beforeEach, expect, it } from 'vitest';
import { createFakeTransport, rejectWith } from '../test/fake-transport';
import { setTransport } from '../ipc/transport';
import { settings } from '../test/fixtures';
import { useSettingsStore } from './settings-store';

const initial = useSettingsStore.getState();
beforeEach(() => useSettingsStore.setState(initial, true));
afterEach(() => setTransport(undefined));
const state = () => useSettingsStore.getState();

it('starts empty and keeps a failed load out of the record', async () => {
  expect(state()).toMatchObject({ settings: null, error: null, loading: false });
  setTransport(createFakeTransport({ get_settings: rejectWith('failed to open db') }));
  await state().load();
  expect(state()).toMatchObject({ settings: null, error: 'failed to open db', loading: false });
});

it('reloads after a write, so the record shows what the backend read back', async () => {
  let stored = settings();
  const fake = createFakeTransport({
    get_settings: () => stored,
    update_setting: ({ key, value }: { key: string; value: string }) => {
      // The backend clamps the editor size when it reads it back.
      if (key === 'editor_font_size') stored = { ...stored, editor_font_size: Math.min(24, Number(value)) };
      return null;
    },
  });
  setTransport(fake);
  await state().load();
  await state().updateSetting('editor_font_size', '40');
  expect(fake.callsOf('update_setting')[0]?.args).toEqual({ key: 'editor_font_size', value: '40' });
  expect(state().settings?.editor_font_size).toBe(24);
  expect(fake.callsOf('get_settings')).toHaveLength(2);
});

it('a failed write rejects, does not reload and keeps the old record', async () => {
  const fake = createFakeTransport({
    get_settings: settings({ theme: 'dark' }),
    update_setting: rejectWith('disk I/O error'),
  });
  setTransport(fake);
  await state().load();
  await expect(state().updateSetting('theme', 'light')).rejects.toBe('disk I/O error');
  expect(state().settings?.theme).toBe('dark');
  expect(fake.callsOf('get_settings')).toHaveLength(1);
});
