// Text that does not stand out from what it is drawn on, by the 4.5:1 contrast rule.
import type { Page } from './fixtures';

export interface LowContrast {
  text: string;
  ratio: number;
  color: string;
  background: string;
}

/**
 * Each text node under `selector` with its colour against the background it is drawn on: the
 * translucent backgrounds of its ancestors laid over one another, down to the page canvas.
 */
export function lowContrastTexts(page: Page, selector: string): Promise<LowContrast[]> {
  return page.evaluate((sel) => {
    const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    if (!probe) throw new Error('no canvas');
    const rgba = (css: string): [number, number, number, number] => {
      probe.clearRect(0, 0, 1, 1);
      probe.fillStyle = '#000';
      probe.fillStyle = css;
      probe.fillRect(0, 0, 1, 1);
      const [r = 0, g = 0, b = 0, a = 0] = probe.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top: number[], under: number[]) =>
      [0, 1, 2].map((i) => (top[i] ?? 0) * (top[3] ?? 0) + (under[i] ?? 0) * (1 - (top[3] ?? 0)));
    const luminance = (c: number[]) => {
      const [r, g, b] = c.map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * (r ?? 0) + 0.7152 * (g ?? 0) + 0.0722 * (b ?? 0);
    };
    const backgroundOf = (el: Element): number[] => {
      const layers: [number, number, number, number][] = [];
      for (let node: Element | null = el; node; node = node.parentElement) {
        const style = getComputedStyle(node);
        const image = style.backgroundImage;
        if (image && image !== 'none') layers.push(rgba(image.match(/rgba?\([^)]*\)/)?.[0] ?? 'transparent'));
        const color = rgba(style.backgroundColor);
        if (color[3] > 0) layers.push(color);
        if (color[3] >= 1) break;
      }
      const base = rgba(getComputedStyle(document.documentElement).getPropertyValue('--color-canvas').trim());
      let mixed = [base[0], base[1], base[2]];
      for (const layer of layers.reverse()) mixed = over(layer, mixed);
      return mixed;
    };
    const found: { text: string; ratio: number; color: string; background: string }[] = [];
    for (const root of Array.from(document.querySelectorAll(sel))) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = (node.textContent ?? '').trim();
        const el = node.parentElement;
        if (text === '' || !el || el.closest('[aria-hidden="true"]')) continue;
        const style = getComputedStyle(el);
        if (style.visibility === 'hidden' || style.display === 'none' || el.getClientRects().length === 0) continue;
        const back = backgroundOf(el);
        const fore = over(rgba(style.color), back);
        const [hi, lo] = [luminance(fore), luminance(back)].sort((a, b) => b - a);
        const ratio = ((hi ?? 0) + 0.05) / ((lo ?? 0) + 0.05);
        if (ratio < 4.5)
          found.push({
            text,
            ratio: Math.round(ratio * 100) / 100,
            color: style.color,
            background: `rgb(${back.map(Math.round).join(', ')})`,
          });
      }
    }
    return found;
  }, selector);
}
