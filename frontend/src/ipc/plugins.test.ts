import { afterEach, expect, it } from 'vitest';
import { fireEvent, screen } from '@testing-library/react';
import { openFilePicker, saveFilePicker, writeFile, setWindowTheme } from './plugins';
import { createFakeTransport, type FakeTransport } from '../test/fake-transport';
import { setTransport } from './transport';

function install(inPagePicker: boolean): FakeTransport {
  const fake = createFakeTransport(
    { 'plugin:dialog|open': '/home/u/in.json', 'plugin:dialog|save': '/home/u/out.json' },
    { inPagePicker, fallback: null },
  );
  setTransport(fake);
  return fake;
}

afterEach(() => {
  setTransport(undefined);
  document.body.innerHTML = '';
});

const filters = [{ name: 'JSON', extensions: ['json'] }];

it('asks the native picker directly in the window', async () => {
  const fake = install(false);
  await expect(openFilePicker({ filters })).resolves.toBe('/home/u/in.json');
  expect(fake.calls).toEqual([{ cmd: 'plugin:dialog|open', args: { options: { filters } } }]);
  expect(screen.queryByTestId('path-picker-input')).toBeNull();
});

it('in a browser tab, asks for the path in the page and hands it to the shell as chosenPath', async () => {
  const fake = install(true);
  const picked = openFilePicker({ filters });
  expect(fake.calls).toHaveLength(0);
  fireEvent.change(await screen.findByTestId('path-picker-input'), { target: { value: '  /home/u/in.json ' } });
  fireEvent.click(screen.getByTestId('path-picker-ok'));
  await expect(picked).resolves.toBe('/home/u/in.json');
  expect(fake.calls).toEqual([
    { cmd: 'plugin:dialog|open', args: { options: { filters }, chosenPath: '/home/u/in.json' } },
  ]);
  expect(screen.queryByTestId('path-picker-input')).toBeNull();
});

it('offers the default name in the save dialog', async () => {
  const fake = install(true);
  const picked = saveFilePicker({ defaultPath: 'connections.json', filters });
  const field = await screen.findByTestId<HTMLInputElement>('path-picker-input');
  expect(field.value).toBe('connections.json');
  fireEvent.change(field, { target: { value: '/tmp/connections.json' } });
  fireEvent.click(screen.getByTestId('path-picker-ok'));
  await picked;
  expect(fake.calls[0]?.args).toEqual({
    options: { defaultPath: 'connections.json', filters },
    chosenPath: '/tmp/connections.json',
  });
});

it('Cancel resolves null without asking the backend', async () => {
  const fake = install(true);
  const picked = saveFilePicker({});
  fireEvent.click(await screen.findByTestId('path-picker-cancel'));
  await expect(picked).resolves.toBeNull();
  expect(fake.calls).toHaveLength(0);
});

it('an empty path is not a choice; Escape cancels', async () => {
  const fake = install(true);
  const picked = openFilePicker({});
  fireEvent.click(await screen.findByTestId('path-picker-ok'));
  expect(screen.getByTestId('path-picker-input')).toBeTruthy();
  fireEvent.keyDown(document, { key: 'Escape' });
  await expect(picked).resolves.toBeNull();
  expect(fake.calls).toHaveLength(0);
});

it('sends file bytes as base64 and a theme of null to follow the system', async () => {
  const fake = install(false);
  await writeFile('/tmp/b.xlsx', new TextEncoder().encode('PK'));
  await setWindowTheme(null);
  expect(fake.calls).toEqual([
    { cmd: 'plugin:fs|write_file', args: { path: '/tmp/b.xlsx', data: 'UEs=' } },
    { cmd: 'plugin:window|set_theme', args: { theme: null } },
  ]);
});
