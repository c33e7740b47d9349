import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createFakeTransport, rejectWith, type FakeTransport } from '../test/fake-transport';
import { setTransport } from '../ipc/transport';
import { applyAppearance, releaseAppearance } from './appearance';

// A media query whose answer the test sets, as the operating system would.
class FakeQuery extends EventTarget {
  constructor(public matches: boolean) {
    super();
  }
  set(matches: boolean) {
    this.matches = matches;
    this.dispatchEvent(new Event('change'));
  }
}

const root = document.documentElement;
let fake: FakeTransport;
let query: FakeQuery;
const original = window.matchMedia;

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const windowCalls = () =>
  fake.calls
    .filter((c) => c.cmd.startsWith('plugin:window|'))
    .map((c) => `${c.cmd.slice(14)} ${JSON.stringify(Object.values(c.args)[0])}`);

beforeEach(() => {
  fake = createFakeTransport({}, { fallback: null });
  setTransport(fake);
  query = new FakeQuery(false);
  window.matchMedia = ((q: string) => {
    expect(q).toBe('(prefers-color-scheme: light)');
    return query;
  }) as unknown as typeof window.matchMedia;
  root.className = '';
  root.removeAttribute('data-font-size');
  root.removeAttribute('style');
});

afterEach(() => {
  releaseAppearance();
  window.matchMedia = original;
  setTransport(undefined);
});

describe('theme', () => {
  const cases = [
    { theme: 'dark', light: false, calls: ['set_theme "dark"', 'set_background_color "#0A0A0B"'] },
    { theme: 'light', light: true, calls: ['set_theme "light"', 'set_background_color "#FAFAFA"'] },
  ];
  for (const c of cases) {
    it(c.theme, async () => {
      root.classList.toggle('light', !c.light);
      applyAppearance(c.theme, 'medium', '#2563EB');
      expect(root.classList.contains('light')).toBe(c.light);
      await flush();
      expect(windowCalls()).toEqual(c.calls);
    });
  }

  it('system follows the query and releases the window theme', async () => {
    applyAppearance('light', 'medium', '#2563EB');
    await flush();
    fake.calls.length = 0;
    applyAppearance('system', 'medium', '#2563EB');
    expect(root.classList.contains('light')).toBe(false);
    await flush();
    expect(windowCalls().filter((c) => c.startsWith('set_theme'))).toEqual([
      'set_theme null',
      'set_theme null',
      'set_theme null',
    ]);
    expect(windowCalls().filter((c) => c.startsWith('set_background'))).toEqual([
      'set_background_color "#0A0A0B"',
      'set_background_color "#0A0A0B"',
    ]);

    query.set(true);
    expect(root.classList.contains('light')).toBe(true);
    await flush();
    expect(windowCalls().at(-1)).toBe('set_background_color "#FAFAFA"');
    query.set(false);
    expect(root.classList.contains('light')).toBe(false);
  });

  it('stops following the system once applied again', () => {
    applyAppearance('system', 'medium', '#2563EB');
    applyAppearance('dark', 'medium', '#2563EB');
    query.set(true);
    expect(root.classList.contains('light')).toBe(false);
  });

  it('without media queries system is dark with the window theme released', async () => {
    window.matchMedia = undefined as unknown as typeof window.matchMedia;
    root.classList.add('light');
    applyAppearance('system', 'medium', '#2563EB');
    expect(root.classList.contains('light')).toBe(false);
    await flush();
    expect(windowCalls()).toEqual(['set_theme null']);
  });

  it('applies the page colours even when the window calls fail', async () => {
    fake.answer({
      'plugin:window|set_theme': rejectWith('no window'),
      'plugin:window|set_background_color': rejectWith('no window'),
    });
    applyAppearance('light', 'medium', '#2563EB');
    await flush();
    expect(root.classList.contains('light')).toBe(true);
  });
});

describe('font size', () => {
  const cases = [
    { size: 'small', attr: 'small' },
    { size: 'large', attr: 'large' },
    { size: 'medium', attr: null },
    { size: 'huge', attr: 'huge' },
  ];
  for (const c of cases) {
    it(c.size, () => {
      root.setAttribute('data-font-size', 'small');
      applyAppearance('dark', c.size, '#2563EB');
      expect(root.getAttribute('data-font-size')).toBe(c.attr);
    });
  }
});

describe('accent', () => {
  const cases = [
    { accent: '#EC4899', property: '#EC4899' },
    { accent: '#22c55e', property: '#22c55e' },
    { accent: '#abc', property: '' },
    { accent: '#22C55EFF', property: '' },
    { accent: 'red', property: '' },
  ];
  for (const c of cases) {
    it(c.accent, () => {
      root.style.setProperty('--color-accent', '#111111');
      applyAppearance('dark', 'medium', c.accent);
      expect(root.style.getPropertyValue('--color-accent')).toBe(c.property);
    });
  }

  it('derives hover and muted forms where colours cannot be mixed', () => {
    // jsdom has no CSS.supports, like an engine without color-mix.
    applyAppearance('dark', 'medium', '#2563EB');
    expect(root.style.getPropertyValue('--color-accent-hover')).toBe('#2157cf');
    expect(root.style.getPropertyValue('--color-accent-muted')).toBe('#6692f1');
  });
});
