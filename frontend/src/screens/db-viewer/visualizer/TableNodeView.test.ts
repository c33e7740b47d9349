import { describe, expect, it } from 'vitest';
import { COLUMNS_FROM_ZOOM, readable } from './TableNodeView';

// A 1000 by 600 canvas; a 240 by 200 box.
const view = (x: number, y: number, zoom: number, width = 1000, height = 600) => ({
  transform: [x, y, zoom] as [number, number, number],
  width,
  height,
});

describe('readable', () => {
  it.each([
    ['in view at zoom 1', view(0, 0, 1), 100, 100, true],
    ['in view below the readable zoom', view(0, 0, COLUMNS_FROM_ZOOM / 2), 100, 100, false],
    ['in view at the readable zoom', view(0, 0, COLUMNS_FROM_ZOOM), 100, 100, true],
    ['far right of the view', view(0, 0, 1), 5000, 100, false],
    ['just right of the view', view(0, 0, 1), 1050, 100, true],
    ['far above the view', view(0, 0, 1), 100, -2000, false],
    ['panned into view', view(-4800, 0, 1), 5000, 100, true],
    ['a canvas not measured yet', view(0, 0, 0.1, 0, 0), 5000, 5000, true],
  ])('%s', (_what, at, x, y, shown) => {
    expect(readable(at, x, y, 240, 200)).toBe(shown);
  });
});
