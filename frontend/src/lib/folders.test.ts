import { describe, expect, it } from 'vitest';
import { folder, tag } from '../test/fixtures';
import { childFolders, folderAncestry, folderPathLabel, folderSubtreeIds, isInSubtree, orderedTags } from './folders';

// work ─┬─ clients ── acme
//       └─ internal
// home
const tree = [
  folder('work', 'Work'),
  folder('clients', 'Clients', 'work'),
  folder('acme', 'Acme', 'clients'),
  folder('internal', 'Internal', 'work'),
  folder('home', 'Home'),
];

// a → b → a, as bad stored data could have it.
const cyclic = [folder('a', 'A', 'b'), folder('b', 'B', 'a')];

describe('folder tree', () => {
  it('lists children in store order', () => {
    expect(childFolders(tree, null).map((f) => f.id)).toEqual(['work', 'home']);
    expect(childFolders(tree, 'work').map((f) => f.id)).toEqual(['clients', 'internal']);
    expect(childFolders(tree, 'acme')).toEqual([]);
  });

  it('walks a subtree depth first', () => {
    expect(folderSubtreeIds(tree, 'work')).toEqual(['work', 'clients', 'acme', 'internal']);
    expect(folderSubtreeIds(tree, 'acme')).toEqual(['acme']);
  });

  const labels = [
    { id: null, want: 'Root' },
    { id: 'missing', want: 'Root' },
    { id: 'work', want: 'Work' },
    { id: 'clients', want: 'Work → Clients' },
    { id: 'acme', want: 'Work → Clients → Acme' },
  ];
  for (const c of labels) {
    it(`path label of ${c.id}`, () => expect(folderPathLabel(tree, c.id)).toBe(c.want));
  }

  it('ancestry runs from the top down', () => {
    expect(folderAncestry(tree, 'acme').map((f) => f.id)).toEqual(['work', 'clients', 'acme']);
    expect(folderAncestry(tree, null)).toEqual([]);
  });

  it('stops on a cycle instead of hanging', () => {
    expect(folderSubtreeIds(cyclic, 'a')).toEqual(['a', 'b']);
    expect(folderAncestry(cyclic, 'a').map((f) => f.id)).toEqual(['b', 'a']);
    expect(folderPathLabel(cyclic, 'b')).toBe('A → B');
  });

  const moves = [
    { name: 'into itself', id: 'work', target: 'work', want: true },
    { name: 'into a grandchild', id: 'work', target: 'acme', want: true },
    { name: 'to the top level', id: 'acme', target: null, want: false },
    { name: 'into a sibling', id: 'clients', target: 'internal', want: false },
    { name: 'into its parent', id: 'acme', target: 'work', want: false },
  ];
  for (const c of moves) {
    it(`a move ${c.name} ${c.want ? 'makes' : 'makes no'} cycle`, () =>
      expect(isInSubtree(tree, c.id, c.target)).toBe(c.want));
  }
});

describe('orderedTags', () => {
  const tags = [tag('t1', 'beta'), tag('t2', 'Alpha'), tag('t3', 'delta'), tag('t4', 'gamma')];
  const cases = [
    { name: 'no order: as loaded', order: [], want: ['t1', 't2', 't3', 't4'] },
    { name: 'ordered ones first, then by name', order: ['t4', 't1'], want: ['t4', 't1', 't2', 't3'] },
    { name: 'unknown and repeated ids are skipped', order: ['gone', 't3', 't3'], want: ['t3', 't2', 't1', 't4'] },
  ];
  for (const c of cases) {
    it(c.name, () => expect(orderedTags(tags, c.order).map((t) => t.id)).toEqual(c.want));
  }
});
