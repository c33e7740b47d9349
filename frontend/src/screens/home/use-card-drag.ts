// Dragging a connection card by its handle onto a folder card. The drop target is the folder card
// whose centre lies nearest the dragged card's centre, however far away.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

const ACTIVATION_PX = 5;
const DROP_SELECTOR = '[data-drop-id^="folder-"]';

interface Point {
  x: number;
  y: number;
}

/** The id of the folder card nearest `centre`, or null when none is on screen. */
export function nearestDropTarget(centre: Point, targets: readonly { id: string; rect: DOMRect }[]): string | null {
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const t of targets) {
    const dx = t.rect.left + t.rect.width / 2 - centre.x;
    const dy = t.rect.top + t.rect.height / 2 - centre.y;
    const distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = t.id;
    }
  }
  return best;
}

function dropTargets(): { id: string; rect: DOMRect }[] {
  return Array.from(document.querySelectorAll<HTMLElement>(DROP_SELECTOR)).map((el) => ({
    id: (el.dataset.dropId ?? '').slice('folder-'.length),
    rect: el.getBoundingClientRect(),
  }));
}

export function useCardDrag(onDrop: (connectionId: string, folderId: string) => void) {
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [overFolderId, setOverFolderId] = useState<string | null>(null);
  const cleanup = useRef<(() => void) | null>(null);
  const onDropRef = useRef(onDrop);
  useEffect(() => {
    onDropRef.current = onDrop;
  }, [onDrop]);
  useEffect(() => () => cleanup.current?.(), []);

  const startDrag = useCallback((event: ReactPointerEvent, connectionId: string, card: HTMLElement) => {
    cleanup.current?.();
    const start = { x: event.clientX, y: event.clientY };
    const rect = card.getBoundingClientRect();
    let ghost: HTMLElement | null = null;
    let target: string | null = null;

    const centreAt = (x: number, y: number): Point => ({
      x: rect.left + rect.width / 2 + (x - start.x),
      y: rect.top + rect.height / 2 + (y - start.y),
    });

    const onMove = (ev: PointerEvent) => {
      const dx = ev.clientX - start.x;
      const dy = ev.clientY - start.y;
      if (!ghost) {
        if (Math.hypot(dx, dy) < ACTIVATION_PX) return;
        ghost = card.cloneNode(true) as HTMLElement;
        ghost.removeAttribute('data-drop-id');
        ghost.setAttribute('aria-hidden', 'true');
        ghost.classList.add('kv-card--ghost');
        Object.assign(ghost.style, {
          position: 'fixed',
          left: `${rect.left}px`,
          top: `${rect.top}px`,
          width: `${rect.width}px`,
          height: `${rect.height}px`,
          margin: '0',
          opacity: '0.8',
          pointerEvents: 'none',
          zIndex: '60',
        });
        document.body.append(ghost);
        setDraggingId(connectionId);
      }
      ev.preventDefault();
      ghost.style.transform = `translate(${dx}px, ${dy}px)`;
      const next = nearestDropTarget(centreAt(ev.clientX, ev.clientY), dropTargets());
      if (next !== target) {
        target = next;
        setOverFolderId(next);
      }
    };

    const finish = (drop: boolean) => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      cleanup.current = null;
      const dragged = ghost !== null;
      ghost?.remove();
      ghost = null;
      setDraggingId(null);
      setOverFolderId(null);
      if (dragged) {
        // The release would otherwise click whatever lies under both press and release (the card).
        const swallow = (click: MouseEvent) => click.stopPropagation();
        window.addEventListener('click', swallow, { capture: true, once: true });
        setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
      }
      if (drop && dragged && target !== null) onDropRef.current(connectionId, target);
    };
    const onUp = () => finish(true);
    const onCancel = () => finish(false);

    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    cleanup.current = () => finish(false);
  }, []);

  return { draggingId, overFolderId, startDrag };
}
