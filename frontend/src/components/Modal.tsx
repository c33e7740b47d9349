import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import './components.css';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  children?: ReactNode;
  /** Extra classes for the panel (width and the like). */
  className?: string;
  /** Accessible name of the dialog. */
  label?: string;
}

// Matches the longer of the two leave animations in the style sheet.
export const MODAL_LEAVE_MS = 200;

/** A centred panel over a blurred backdrop. It never closes itself: the caller decides in `onClose`. */
export function Modal({ open, onClose, children, className, label }: ModalProps) {
  // Stays true through the leave animation after `open` turns false.
  const [present, setPresent] = useState(open);
  if (open && !present) setPresent(true);
  const pressStartedOnBackdrop = useRef(false);
  const closeRef = useRef(onClose);

  useEffect(() => {
    closeRef.current = onClose;
  }, [onClose]);

  // Keep the content on screen while the leave animation plays, then remove it.
  useEffect(() => {
    if (open || !present) return;
    const timer = setTimeout(() => setPresent(false), MODAL_LEAVE_MS);
    return () => clearTimeout(timer);
  }, [open, present]);

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeRef.current();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [open]);

  if (!open && !present) return null;
  const state = open ? 'open' : 'leaving';
  return createPortal(
    <div
      data-testid="animated-backdrop"
      className={`kv-modal-backdrop kv-modal-backdrop--${state}`}
      onMouseDown={(event) => {
        pressStartedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        // Only a press that both starts and ends on the backdrop itself closes.
        const onBackdrop = event.target === event.currentTarget && pressStartedOnBackdrop.current;
        pressStartedOnBackdrop.current = false;
        if (onBackdrop && open) closeRef.current();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={['kv-modal-panel', `kv-modal-panel--${state}`, className].filter(Boolean).join(' ')}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
