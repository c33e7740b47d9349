// A list of thousands drawn only as far as it is seen: the list's parent is the scroll container,
// and each item is measured once drawn, so an item may grow (an expanded table's columns).
import { useVirtualizer, type Rect, type Virtualizer } from '@tanstack/react-virtual';
import { useMemo, useRef, type CSSProperties, type ReactElement } from 'react';

/** What an item's element takes from the list: spread onto its `<li>`, with `key` as its key. */
export interface VirtualSlot {
  key: string;
  ref: (element: Element | null) => void;
  style: CSSProperties;
  'data-index': number;
}

export interface VirtualListProps<T> {
  items: readonly T[];
  /** Kept the same function from render to render (with `items` and `estimateSize`): a new one
   * makes the virtualiser lay out every item again. */
  itemKey: (item: T) => string;
  /** The height an item is given until it has been drawn and measured: the height it is drawn
   * with, or every drawn item moves the ones after it once measured. A new function (made when
   * what it reads changes) has every item laid out again. */
  estimateSize: (item: T) => number;
  renderItem: (item: T, slot: VirtualSlot) => ReactElement;
  className?: string;
  label: string;
}

// Where layout gives no size (tests), the list is as tall as a sidebar.
const FALLBACK: Rect = { width: 300, height: 800 };
const OVERSCAN = 8;

function observeParentRect(instance: Virtualizer<Element, Element>, cb: (rect: Rect) => void) {
  const el = instance.scrollElement;
  if (!el) return;
  const emit = () => cb({ width: el.clientWidth || FALLBACK.width, height: el.clientHeight || FALLBACK.height });
  emit();
  if (typeof ResizeObserver === 'undefined') return;
  const observer = new ResizeObserver(emit);
  observer.observe(el);
  return () => observer.disconnect();
}

export function VirtualList<T>({ items, itemKey, estimateSize, renderItem, className, label }: VirtualListProps<T>) {
  const listRef = useRef<HTMLUListElement>(null);
  // The virtualiser lays every item out again when its key function changes: that is what tells
  // it the items or their estimates did, and at tens of thousands of items a pass per render adds up.
  const { getItemKey, estimateAt } = useMemo(
    () => ({ getItemKey: (i: number) => itemKey(items[i]!), estimateAt: (i: number) => estimateSize(items[i]!) }),
    [items, itemKey, estimateSize],
  );
  // The virtualiser's own methods are read afresh on every render; nothing of them is memoised.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer<Element, Element>({
    count: items.length,
    getScrollElement: () => listRef.current?.parentElement ?? null,
    estimateSize: estimateAt,
    getItemKey,
    overscan: OVERSCAN,
    initialRect: FALLBACK,
    observeElementRect: observeParentRect,
  });
  return (
    <ul
      ref={listRef}
      className={className}
      aria-label={label}
      style={{ position: 'relative', height: virtualizer.getTotalSize() }}
    >
      {virtualizer.getVirtualItems().map((v) =>
        renderItem(items[v.index]!, {
          key: String(v.key),
          ref: virtualizer.measureElement,
          'data-index': v.index,
          style: { position: 'absolute', top: 0, left: 0, width: '100%', transform: `translateY(${v.start}px)` },
        }),
      )}
    </ul>
  );
}
