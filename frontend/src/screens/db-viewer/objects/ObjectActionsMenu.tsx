// The "⋮" menu of one listed object. The designer's create, edit and drop entries join it once
// their forms exist; until then it holds the caller's entries only.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useDismiss } from '../../../components/use-dismiss';

export interface ObjectMenuItem {
  id: string;
  label: string;
  action: () => void;
  danger?: boolean;
}

export interface ObjectActionsMenuProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  items: readonly ObjectMenuItem[];
}

export function ObjectActionsMenu({ open, onOpenChange, items }: ObjectActionsMenuProps) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const close = useCallback(() => onOpenChange(false), [onOpenChange]);
  useDismiss(rootRef, open, close, true);

  useLayoutEffect(() => {
    if (!open || !buttonRef.current) return;
    const r = buttonRef.current.getBoundingClientRect();
    setPlace({ top: r.bottom + 2, left: Math.max(4, r.right - 160) });
  }, [open]);

  return (
    <div
      className="kv-objmenu"
      ref={rootRef}
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.stopPropagation()}
    >
      <button
        ref={buttonRef}
        type="button"
        className={`kv-vbtn kv-vbtn--tiny kv-objmenu__button${open ? ' kv-vbtn--on' : ''}`}
        aria-label="actions"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => onOpenChange(!open)}
      >
        ⋮
      </button>
      {open &&
        place &&
        createPortal(
          <div
            ref={menuRef}
            className="kv-objmenu__menu"
            role="menu"
            style={{ top: place.top, left: place.left }}
            // Drawn over the page outside the button's box: a press here is not one outside.
            onMouseDown={(event) => event.nativeEvent.stopPropagation()}
          >
            {items.map((item) => (
              <button
                key={item.id}
                type="button"
                role="menuitem"
                className={`kv-objmenu__item${item.danger ? ' kv-objmenu__item--danger' : ''}`}
                onClick={() => {
                  onOpenChange(false);
                  item.action();
                }}
              >
                {item.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
