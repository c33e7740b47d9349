import { afterAll, beforeAll, expect, it } from 'vitest';
import { installPageScripts } from './page-scripts';
import { createFakeTransport, type FakeTransport } from '../test/fake-transport';
import { setTransport } from './transport';

let fake: FakeTransport;
let preventedByPage = false;
const nativeConfirm = window.confirm;

beforeAll(() => {
  fake = createFakeTransport({}, { fallback: null });
  setTransport(fake);
  installPageScripts(window);
  // Runs after the page script: note its verdict, then keep jsdom from trying to navigate.
  window.addEventListener('click', (ev) => {
    preventedByPage = ev.defaultPrevented;
    ev.preventDefault();
  });
});

afterAll(() => {
  setTransport(undefined);
});

function clickLink(href: string, target: string, init: MouseEventInit = {}): boolean {
  fake.calls.length = 0;
  const a = document.createElement('a');
  a.href = href;
  a.target = target;
  const inner = document.createElement('span');
  a.append(inner);
  document.body.append(a);
  const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  inner.dispatchEvent(ev);
  a.remove();
  return preventedByPage;
}

const cases: { name: string; href: string; target: string; init?: MouseEventInit; opened: boolean }[] = [
  { name: 'new-window web link', href: 'https://example.org/docs', target: '_blank', opened: true },
  {
    name: 'ctrl-click on a plain link',
    href: 'http://example.org/',
    target: '',
    init: { ctrlKey: true },
    opened: true,
  },
  {
    name: 'shift-click on a mail link',
    href: 'mailto:team@example.org',
    target: '',
    init: { shiftKey: true },
    opened: true,
  },
  { name: 'plain click stays in the page', href: 'https://example.org/', target: '', opened: false },
  { name: 'file address is left alone', href: 'file:///etc/passwd', target: '_blank', opened: false },
  {
    name: 'alt-click is left alone',
    href: 'https://example.org/',
    target: '_blank',
    init: { altKey: true },
    opened: false,
  },
  {
    name: 'secondary button is left alone',
    href: 'https://example.org/',
    target: '_blank',
    init: { button: 1 },
    opened: false,
  },
];

for (const c of cases) {
  it(c.name, () => {
    const prevented = clickLink(c.href, c.target, c.init);
    expect(prevented).toBe(c.opened);
    expect(fake.callsOf('plugin:opener|open_url').map((x) => x.args.url)).toEqual(
      c.opened ? [new URL(c.href).toString()] : [],
    );
  });
}

it('alert shows the native message box without waiting', () => {
  fake.calls.length = 0;
  expect(window.alert('Saved')).toBeUndefined();
  expect(fake.calls).toEqual([{ cmd: 'plugin:dialog|message', args: { message: 'Saved' } }]);
});

it('confirm stays the browser’s own synchronous dialog', () => {
  expect(window.confirm).toBe(nativeConfirm);
});
