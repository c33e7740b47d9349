import { useEffect, useRef, useState } from 'react';
import type { ColumnInfo } from '../../../ipc';
import { CheckIcon, ColumnIcon } from '../viewer-icons';

export interface ColumnMenuProps {
  columns: ColumnInfo[];
  hidden: readonly string[];
  onToggle: (name: string) => void;
}

/** "Show/hide columns": one entry per column, ticked while it is shown. */
export function ColumnMenu({ columns, hidden, onToggle }: ColumnMenuProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return (
    <div className="kv-history" ref={rootRef}>
      <button
        type="button"
        className={`kv-vbtn${open ? ' kv-vbtn--on' : ''}`}
        aria-label="Show/hide columns"
        aria-expanded={open}
        data-tooltip="Show/hide columns"
        disabled={columns.length === 0}
        onClick={() => setOpen(!open)}
      >
        <ColumnIcon size={14} />
      </button>
      {open && (
        <div className="kv-history__dropdown kv-column-menu" role="menu" aria-label="Visible columns">
          <div className="kv-column-menu__title">Visible columns</div>
          {columns.map((c) => {
            const shown = !hidden.includes(c.name);
            return (
              <button
                key={c.name}
                type="button"
                role="menuitemcheckbox"
                aria-checked={shown}
                className="kv-column-menu__item"
                onClick={() => onToggle(c.name)}
              >
                <span className="kv-column-menu__tick">{shown && <CheckIcon size={12} />}</span>
                {c.name}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
