// The Export button and its menu: scope, background, and one button per image format.
import { useEffect, useRef } from 'react';
import { ChevronDownIcon } from '../viewer-icons';
import type { ExportBackground, ExportFormat, ExportScope } from './export-image';
import { DownloadIcon, SpinnerIcon } from './visualizer-icons';

export interface ExportMenuProps {
  open: boolean;
  setOpen: (open: boolean) => void;
  exporting: boolean;
  scope: ExportScope;
  setScope: (scope: ExportScope) => void;
  background: ExportBackground;
  setBackground: (background: ExportBackground) => void;
  onExport: (format: ExportFormat) => void;
}

export function ExportMenu(props: ExportMenuProps) {
  const { open, setOpen, exporting, scope, setScope, background, setBackground, onExport } = props;
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as globalThis.Node | null;
      if (buttonRef.current?.contains(target) || menuRef.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, setOpen]);

  return (
    <div className="kv-vis-export">
      <button
        ref={buttonRef}
        type="button"
        className="kv-vis-button"
        disabled={exporting}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {exporting ? (
          <>
            <SpinnerIcon size={13} className="kv-vspin" />
            <span>Exporting…</span>
          </>
        ) : (
          <>
            <DownloadIcon size={13} />
            <span>Export</span>
            <ChevronDownIcon size={12} />
          </>
        )}
      </button>
      {open && (
        <div ref={menuRef} className="kv-vis-export__menu" role="menu" aria-label="Export diagram">
          <div className="kv-vis-export__label">Scope</div>
          <select
            className="kv-vselect"
            aria-label="Export scope"
            value={scope}
            onChange={(event) => setScope(event.target.value as ExportScope)}
          >
            <option value="schema">Entire Schema</option>
            <option value="viewport">Viewport</option>
          </select>
          <div className="kv-vis-export__label">Background</div>
          <select
            className="kv-vselect"
            aria-label="Export background"
            value={background}
            onChange={(event) => setBackground(event.target.value as ExportBackground)}
          >
            <option value="opaque">Opaque</option>
            <option value="transparent">Transparent</option>
          </select>
          <div className="kv-vis-export__divider" />
          <button type="button" role="menuitem" className="kv-vis-export__format" onClick={() => onExport('png')}>
            PNG
          </button>
          {background !== 'transparent' && (
            <button type="button" role="menuitem" className="kv-vis-export__format" onClick={() => onExport('jpeg')}>
              JPEG
            </button>
          )}
          <button type="button" role="menuitem" className="kv-vis-export__format" onClick={() => onExport('svg')}>
            SVG
          </button>
        </div>
      )}
    </div>
  );
}
