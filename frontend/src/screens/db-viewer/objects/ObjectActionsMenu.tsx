// The "⋮" menu of one listed object: the designer's Create…, Edit… and Drop… where the kind has a
// form, then the caller's entries.
import { Fragment, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useDismiss } from '../../../components/use-dismiss';

export interface ObjectMenuItem {
  id: string;
  label: string;
  action: () => void;
  danger?: boolean;
  /** A separator stands before this entry. */
  separated?: boolean;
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
              <Fragment key={item.id}>
                {item.separated && <div className="kv-menu__separator" role="separator" />}
                <button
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
              </Fragment>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
