// A button that opens a popup of entries, closed by a press outside it (and, when asked, Escape).
import { useCallback, useRef, useState, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { useDismiss } from './use-dismiss';
import './components.css';

export interface MenuProps {
  /** Accessible name of the popup. */
  label: string;
  trigger: (open: boolean) => ReactNode;
  triggerClassName: (open: boolean) => string;
  /** Accessible name of the trigger, when its content does not name it. */
  triggerLabel?: string;
  tooltip?: string;
  disabled?: boolean;
  /** The anchor around trigger and popup. */
  className: string;
  popupClassName: string;
  popupRole?: 'menu' | 'dialog';
  closeOnEscape?: boolean;
  /** Keeps clicks on the menu from reaching what it sits in (a clickable card). */
  isolateClicks?: boolean;
  onOpenChange?: (open: boolean) => void;
  children: (close: () => void) => ReactNode;
}

export function Menu(props: MenuProps) {
  const { label, trigger, triggerClassName, triggerLabel, tooltip, disabled, className, popupClassName } = props;
  const { popupRole = 'menu', closeOnEscape = false, isolateClicks = false, onOpenChange, children } = props;
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(() => {
    setOpen(false);
    onOpenChange?.(false);
  }, [onOpenChange]);
  useDismiss(ref, open, close, closeOnEscape);
  const toggle = () => {
    onOpenChange?.(!open);
    setOpen(!open);
  };
  return (
    <div className={className} ref={ref}>
      <button
        type="button"
        className={triggerClassName(open)}
        aria-label={triggerLabel}
        aria-haspopup={popupRole}
        aria-expanded={open}
        data-tooltip={tooltip}
        disabled={disabled}
        onClick={(event) => {
          if (isolateClicks) event.stopPropagation();
          toggle();
        }}
      >
        {trigger(open)}
      </button>
      {open && (
        <div
          className={popupClassName}
          role={popupRole}
          aria-label={label}
          onClick={isolateClicks ? (event) => event.stopPropagation() : undefined}
        >
          {children(close)}
        </div>
      )}
    </div>
  );
}

export interface MenuItemProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onClick' | 'type' | 'role'> {
  icon?: ReactNode;
  /** Drawn after the label (a chevron of a sub-menu). */
  trailing?: ReactNode;
  danger?: boolean;
  onSelect: () => void;
}

/** One entry of a menu; with an icon the label gets its own span so the icons line up. */
export function MenuItem({ icon, trailing, danger, className, onSelect, children, ...rest }: MenuItemProps) {
  const classes = ['kv-menu__item', danger && 'kv-menu__item--danger', className].filter(Boolean).join(' ');
  return (
    <button type="button" role="menuitem" className={classes} onClick={onSelect} {...rest}>
      {icon !== undefined && <span className="kv-menu__icon">{icon}</span>}
      {icon !== undefined ? <span className="kv-menu__label">{children}</span> : children}
      {trailing}
    </button>
  );
}
