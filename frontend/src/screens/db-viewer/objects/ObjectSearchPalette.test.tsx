import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ObjectSearchHit } from '../../../ipc';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { resetViewerStores, tabs, tree } from '../../../test/viewer';
import { ObjectSearchPalette } from './ObjectSearchPalette';
import { groupHits, hitTarget, stepSelection } from './search-hits';

const hit = (name: string, object_type: string, schema = 'public'): ObjectSearchHit => ({ name, schema, object_type });

describe('where a hit leads', () => {
  const cases: [type: string, target: ReturnType<typeof hitTarget>][] = [
    ['TABLE', { view: 'db-viewer', schema: 'sales', table: 'x' }],
    ['VIEW', { view: 'db-viewer', schema: 'sales', table: 'x' }],
    ['MATERIALIZED VIEW', { view: 'db-viewer', schema: 'sales', table: 'x' }],
    ['FUNCTION', { view: 'objects', schema: 'sales', list: 'functions' }],
    ['PROCEDURE', { view: 'objects', schema: 'sales', list: 'procedures' }],
    ['TRIGGER', { view: 'objects', schema: 'sales', list: 'triggers' }],
    ['SEQUENCE', { view: 'objects', schema: 'sales', list: 'sequences' }],
    ['ENUM', { view: 'objects', schema: 'sales', list: 'enums' }],
    ['EXTENSION', { view: 'objects', schema: 'sales', list: 'extensions' }],
    ['INDEX', { view: 'objects', schema: 'sales', list: 'indexes' }],
    ['CONSTRAINT', { view: 'objects', schema: 'sales', list: 'constraints' }],
    ['AGGREGATE', { view: 'objects', schema: 'sales', list: 'functions' }],
    ['table', { view: 'objects', schema: 'sales', list: 'functions' }],
  ];
  for (const [type, target] of cases) {
    it(type, () => expect(hitTarget(hit('x', type, 'sales'))).toEqual(target));
  }
});

describe('selection steps wrap around', () => {
  const cases: [selected: number, count: number, step: 1 | -1, want: number][] = [
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, -1, 0],
    [0, 1, 1, 0],
    [0, 0, 1, 0],
  ];
  for (const [selected, count, step, want] of cases) {
    it(`${selected} of ${count} by ${step} gives ${want}`, () =>
      expect(stepSelection(selected, count, step)).toBe(want));
  }
});

describe('grouping', () => {
  it('keeps the types in the order of their first hit and the positions of the backend order', () => {
    const groups = groupHits([hit('order_total', 'FUNCTION'), hit('order_items', 'TABLE'), hit('orders', 'TABLE')]);
    expect(groups.map((g) => [g.type, g.hits.map((h) => [h.hit.name, h.index])])).toEqual([
      ['FUNCTION', [['order_total', 0]]],
      [
        'TABLE',
        [
          ['order_items', 1],
          ['orders', 2],
        ],
      ],
    ]);
  });
});

describe('ObjectSearchPalette', () => {
  const found = [hit('order_total', 'FUNCTION'), hit('order_items', 'TABLE'), hit('orders', 'TABLE')];
  let fake: FakeTransport;
  const user = () => userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const field = () => screen.getByPlaceholderText('Search objects in current schema…');
  const searches = () => fake.callsOf('search_objects').map((c) => c.args);
  const wait = async (ms: number) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };

  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    resetViewerStores();
    fake = installFakeTransport({ search_objects: found });
    tree().setCurrentSchema('sales');
    tree().setObjectSearchOpen(true);
  });
  afterEach(() => {
    vi.useRealTimers();
    resetTransport();
  });

  it('sends one search 150 ms after the last key and shows the groups in the order of their first hit', async () => {
    // A clock that moves only when told to.
    vi.useFakeTimers();
    render(<ObjectSearchPalette connectionId="c1" />);
    expect(field()).toBe(document.activeElement);
    for (const text of ['o', 'or', 'ord']) {
      fireEvent.change(field(), { target: { value: text } });
      act(() => {
        vi.advanceTimersByTime(100);
      });
    }
    expect(searches()).toEqual([]);
    await wait(49);
    expect(searches()).toEqual([]);
    await wait(1);
    expect(searches()).toEqual([{ connectionId: 'c1', schema: 'sales', query: 'ord' }]);
    await wait(0);
    const list = screen.getByRole('listbox', { name: 'Matching objects' });
    expect(
      within(list)
        .getAllByRole('group')
        .map((g) => g.getAttribute('aria-label')),
    ).toEqual(['FUNCTION', 'TABLE']);
    const options = within(list).getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['order_totalpublic', 'order_itemspublic', 'orderspublic']);
    expect(options[0]?.getAttribute('aria-selected')).toBe('true');
  });

  it('Enter on the first hit opens the function list of its schema in the Objects view and closes', async () => {
    fake.answer({ search_objects: [hit('order_total', 'FUNCTION', 'billing'), hit('orders', 'TABLE')] });
    render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'ord');
    await wait(150);
    await screen.findByRole('listbox');
    await user().keyboard('{Enter}');
    expect(tree()).toMatchObject({
      currentSchema: 'billing',
      selectedObjectType: 'functions',
      requestedView: 'objects',
      objectSearchOpen: false,
    });
    expect(tabs().tabs).toEqual([]);
  });

  it('Up wraps to the last hit; Enter opens its data tab in the explorer, focusing an open one', async () => {
    tabs().openTab('public', 'orders');
    tabs().openQueryTab();
    render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'ord');
    await wait(150);
    await screen.findByRole('listbox');
    await user().keyboard('{ArrowUp}');
    expect(screen.getAllByRole('option')[2]?.getAttribute('aria-selected')).toBe('true');
    await user().keyboard('{ArrowDown}{ArrowDown}{ArrowUp}{ArrowUp}{Enter}');
    expect(tree()).toMatchObject({ requestedView: 'db-viewer', objectSearchOpen: false, currentSchema: 'sales' });
    const active = tabs().tabs.find((t) => t.id === tabs().activeTabId);
    expect([active?.schema, active?.table, tabs().tabs.length]).toEqual(['public', 'orders', 2]);
  });

  it('a click opens a hit; pointing selects it', async () => {
    render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'ord');
    await wait(150);
    const row = (await screen.findAllByRole('option'))[1]!;
    await user().hover(row);
    expect(row.getAttribute('aria-selected')).toBe('true');
    await user().click(row);
    expect(tabs().tabs.map((t) => t.table)).toEqual(['order_items']);
    expect(tree().objectSearchOpen).toBe(false);
  });

  it('clearing the text clears the hits without a request; blanks send nothing and show no "No matches"', async () => {
    render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'ord');
    await wait(150);
    await screen.findByRole('listbox');
    await user().clear(field());
    expect(screen.queryByRole('listbox')).toBeNull();
    await user().type(field(), '   ');
    await wait(500);
    expect(searches()).toHaveLength(1);
    expect(screen.queryByText('No matches')).toBeNull();
  });

  it('a failed search and an empty answer show no hits and "No matches"; "loading" shows while one runs', async () => {
    let answer: (value: ObjectSearchHit[]) => void = () => {};
    fake.answer({ search_objects: () => new Promise<ObjectSearchHit[]>((resolve) => (answer = resolve)) });
    render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'zz');
    await wait(100);
    expect(screen.queryByText('No matches')).toBeNull();
    await wait(50);
    expect(screen.getByText('loading')).toBeTruthy();
    await act(async () => {
      answer([]);
      await Promise.resolve();
    });
    expect(screen.queryByText('loading')).toBeNull();
    expect(screen.getByText('No matches')).toBeTruthy();

    fake.answer({ search_objects: rejectWith('connection lost') });
    await user().type(field(), 'z');
    await wait(150);
    await screen.findByText('No matches');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    ['schema', () => tree().setCurrentSchema('billing'), 'c1'],
    ['connection', () => {}, 'c2'],
  ])('a %s change while a search waits leaves nothing pending: "No matches" shows', async (_what, change, id) => {
    const { rerender } = render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'zz');
    await wait(100);
    expect(screen.queryByText('No matches')).toBeNull();
    act(() => change());
    rerender(<ObjectSearchPalette connectionId={id} />);
    await wait(500);
    expect(searches()).toHaveLength(0);
    expect(screen.getByText('No matches')).toBeTruthy();
  });

  it('an answer to an older text is dropped', async () => {
    const answers: ((value: ObjectSearchHit[]) => void)[] = [];
    fake.answer({ search_objects: () => new Promise<ObjectSearchHit[]>((resolve) => answers.push(resolve)) });
    render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'or');
    await wait(150);
    await user().type(field(), 'd');
    await wait(150);
    await act(async () => {
      answers[1]?.([hit('orders', 'TABLE')]);
      answers[0]?.(found);
      await Promise.resolve();
    });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['orderspublic']);
  });

  it('Escape closes and empties the text; opening again shows an empty field. A click beside it closes too', async () => {
    const { rerender } = render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'ord');
    await wait(150);
    await screen.findByRole('listbox');
    await user().keyboard('{Escape}');
    expect(tree().objectSearchOpen).toBe(false);
    expect(screen.queryByRole('dialog', { name: 'Search objects' })).toBeNull();
    act(() => tree().setObjectSearchOpen(true));
    rerender(<ObjectSearchPalette connectionId="c1" />);
    expect(field()).toHaveProperty('value', '');
    expect(screen.queryByRole('option')).toBeNull();
    await user().click(screen.getByTestId('object-search-backdrop'));
    expect(tree().objectSearchOpen).toBe(false);
  });

  it('searches the schema public when none is current', async () => {
    tree().setCurrentSchema(null);
    render(<ObjectSearchPalette connectionId="c1" />);
    await user().type(field(), 'a');
    await wait(150);
    expect(searches()).toEqual([{ connectionId: 'c1', schema: 'public', query: 'a' }]);
  });
});
