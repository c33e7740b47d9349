import { describe, expect, it } from 'vitest';
import { drawSteps, fittedViewport } from './draw-batches';

const nodes = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `t${i}` }));
const edge = (source: string, target: string) => ({ id: `${source}->${target}`, source, target });

describe('drawSteps', () => {
  it.each([
    // nodes, step size, node counts of the steps
    [0, 100, [0]],
    [1, 100, [1]],
    [100, 100, [100]],
    [101, 100, [100, 1]],
    [250, 100, [100, 100, 50]],
    [3, 0, [1, 1, 1]],
  ])('%i nodes by %i: steps of %j', (n, size, counts) => {
    const steps = drawSteps(nodes(n), [], size);
    expect(steps.map((s) => s.nodes.length)).toEqual(counts);
    expect(steps.flatMap((s) => s.nodes.map((node) => node.id))).toEqual(nodes(n).map((node) => node.id));
  });

  it('draws each edge once, in the step that brings the later of its ends', () => {
    const edges = [
      edge('t0', 't1'),
      edge('t4', 't0'),
      edge('t2', 't2'),
      edge('t1', 't5'),
      edge('t3', 'gone'),
      edge('t5', 't4'),
    ];
    const steps = drawSteps(nodes(6), edges, 2);
    expect(steps.map((s) => s.edges.map((e) => e.id))).toEqual([
      ['t0->t1'],
      ['t2->t2'],
      // An edge to no node at all comes with the last step, as it always did.
      ['t4->t0', 't1->t5', 't3->gone', 't5->t4'],
    ]);
    const drawn = new Set<string>();
    for (const step of steps) {
      step.nodes.forEach((n) => drawn.add(n.id));
      for (const e of step.edges)
        if (e.target !== 'gone') expect([drawn.has(e.source), drawn.has(e.target)]).toEqual([true, true]);
    }
  });
});

describe('fittedViewport', () => {
  it('fits the bounds of every node into the canvas', () => {
    const laid = [
      { id: 'a', position: { x: 0, y: 0 }, width: 100, height: 100, data: {} },
      { id: 'b', position: { x: 900, y: 400 }, width: 100, height: 100, data: {} },
    ];
    const view = fittedViewport(laid, 1000, 500, 0.1, 2);
    // 1000 by 500 of nodes into 1000 by 500 less the padding.
    expect(view.zoom).toBeCloseTo(0.9, 1);
    expect(view.zoom).toBeLessThan(1);
    expect(fittedViewport(laid, 100, 50, 0.1, 2).zoom).toBe(0.1);
    expect(fittedViewport([], 1000, 500, 0.1, 2)).toEqual({ x: 0, y: 0, zoom: 1 });
  });
});
