// What a cell opens besides its editor: the context menu, the referenced row of a foreign-key
// value, the JSON viewer and the panel with the whole row.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { errorText, getFkPreview } from '../../../ipc';
import type { ColumnInfo, JsonValue, QueryResult } from '../../../ipc';
import { useDismiss } from '../../../components/use-dismiss';
import { jsonForms, popoverPlacement, type AnchorRect } from '../../../lib/table-grid';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { CheckIcon, CloseIcon, KeyIcon, TableIcon } from '../viewer-icons';

export function copyToClipboard(text: string): void {
  // Clipboard failures (no permission, no secure context) are ignored.
  navigator.clipboard?.writeText(text).catch(() => {});
}

export interface ContextMenuFlags {
  editable: boolean;
  json: boolean;
  fk: boolean;
  nullable: boolean;
  newRow: boolean;
}

export interface ContextMenuActions {
  copy: () => void;
  viewRow: () => void;
  selectRow: () => void;
  edit: () => void;
  setNull: () => void;
  openFk: () => void;
}

export function CellContextMenu({
  anchor,
  flags,
  actions,
  onClose,
}: {
  anchor: { left: number; top: number };
  flags: ContextMenuFlags;
  actions: ContextMenuActions;
  onClose: () => void;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);
  const item = (label: string, run: () => void) => (
    <button
      type="button"
      role="menuitem"
      className="kv-menu__item"
      onClick={() => {
        run();
        onClose();
      }}
    >
      {label}
    </button>
  );
  return (
    <>
      <div
        className="kv-ctx-backdrop"
        data-testid="ctx-backdrop"
        onClick={onClose}
        onContextMenu={(event) => {
          event.preventDefault();
          onClose();
        }}
      />
      <div className="kv-ctx-menu" role="menu" aria-label="Cell actions" style={{ left: anchor.left, top: anchor.top }}>
        {item('Copy', actions.copy)}
        {flags.json && item('Copy JSON', actions.copy)}
        {!flags.newRow && item('View Row', actions.viewRow)}
        {!flags.newRow && item('Select Row', actions.selectRow)}
        {flags.editable && item('Edit', actions.edit)}
        {flags.editable && flags.nullable && item('Set NULL', actions.setNull)}
        {flags.fk && item('Open FK reference', actions.openFk)}
      </div>
    </>
  );
}

function usePlacement(anchor: AnchorRect, width: number, height: number) {
  return popoverPlacement(anchor, width, height, { width: window.innerWidth, height: window.innerHeight });
}

/** Closes on Escape and on a press outside, listening only after the click that opened it. */
function useFloatingDismiss(ref: React.RefObject<HTMLElement | null>, onClose: () => void) {
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setArmed(true), 0);
    return () => clearTimeout(t);
  }, []);
  useDismiss(ref, armed, onClose, true);
}

export interface FkTarget {
  schema: string;
  table: string;
  column: string;
  value: string;
}

export function ForeignKeyPopover({
  connectionId,
  target,
  anchor,
  onClose,
}: {
  connectionId: string;
  target: FkTarget;
  anchor: AnchorRect;
  onClose: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useFloatingDismiss(ref, onClose);
  const [answer, setAnswer] = useState<{ key: string; result?: QueryResult; error?: string } | null>(null);
  const { schema, table, column, value } = target;
  const key = `${connectionId}\u0000${schema}\u0000${table}\u0000${column}\u0000${value}`;
  useEffect(() => {
    let live = true;
    getFkPreview(connectionId, schema, table, column, value).then(
      (result) => live && setAnswer({ key, result }),
      (reason: unknown) => live && setAnswer({ key, error: errorText(reason) }),
    );
    return () => {
      live = false;
    };
  }, [connectionId, schema, table, column, value, key]);
  const { left, top } = usePlacement(anchor, 360, 320);
  const current = answer?.key === key ? answer : null;

  const open = () => {
    const store = useQueryTabsStore.getState();
    store.openTab(schema, table);
    const tab = useQueryTabsStore
      .getState()
      .tabs.find((t) => t.tabType === 'table' && t.schema === schema && t.table === table);
    if (tab) store.setColumnFilter(tab.id, column, value);
    onClose();
  };

  let body: ReactNode;
  if (!current) body = <div className="kv-muted kv-pad">Loading...</div>;
  else if (current.error !== undefined) body = <div className="kv-bad kv-pad">{current.error}</div>;
  else if (!current.result || current.result.rows.length === 0)
    body = <div className="kv-muted kv-pad">No matching row found</div>;
  else {
    const row = current.result.rows[0] ?? [];
    body = (
      <dl className="kv-fk-popover__rows">
        {current.result.columns.map((c, i) => (
          <div key={c.name} className="kv-fk-popover__row">
            <dt title={c.data_type}>
              {c.is_pk && <KeyIcon size={11} className="kv-accent" />}
              {c.is_fk && <KeyIcon size={11} className="kv-amber" />}
              {c.name}
            </dt>
            <dd>{row[i] === null || row[i] === undefined ? <em>NULL</em> : cellString(row[i])}</dd>
          </div>
        ))}
      </dl>
    );
  }
  return (
    <div
      ref={ref}
      className="kv-popover kv-fk-popover"
      role="dialog"
      aria-label="Foreign key reference"
      style={{ left, top, width: 360, maxHeight: 320 }}
    >
      <div className="kv-popover__head">
        <KeyIcon size={12} className="kv-amber" />
        <span className="kv-popover__title">
          {schema}.{table}
        </span>
        <button type="button" className="kv-vbtn kv-vbtn--tiny" data-tooltip="Open table in new tab" onClick={open}>
          <TableIcon size={12} /> Open
        </button>
        <button type="button" className="kv-vbtn kv-vbtn--tiny" aria-label="Close" onClick={onClose}>
          <CloseIcon size={11} />
        </button>
      </div>
      <div className="kv-popover__body">{body}</div>
    </div>
  );
}

function cellString(value: JsonValue | undefined): string {
  if (value === null || value === undefined) return 'NULL';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

export function JsonCellViewer({
  value,
  anchor,
  onClose,
}: {
  value: JsonValue;
  anchor: AnchorRect;
  onClose: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useFloatingDismiss(ref, onClose);
  const [raw, setRaw] = useState(false);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);
  const forms = jsonForms(value);
  const shown = raw ? forms.raw : forms.formatted;
  const { left, top } = usePlacement(anchor, 420, 360);
  return (
    <div
      ref={ref}
      className="kv-popover kv-json-viewer"
      role="dialog"
      aria-label="JSON"
      style={{ left, top, width: 420, maxHeight: 360 }}
    >
      <div className="kv-popover__head">
        <span className="kv-popover__title">JSON</span>
        <div className="kv-switch2" role="group">
          <button type="button" aria-pressed={!raw} onClick={() => setRaw(false)}>
            Formatted
          </button>
          <button type="button" aria-pressed={raw} onClick={() => setRaw(true)}>
            Raw
          </button>
        </div>
        <button
          type="button"
          className="kv-vbtn kv-vbtn--tiny"
          aria-label="Copy to clipboard"
          data-tooltip="Copy to clipboard"
          onClick={() => {
            copyToClipboard(shown);
            setCopied(true);
          }}
        >
          {copied ? <CheckIcon size={11} className="kv-ok" /> : 'Copy'}
        </button>
        <button type="button" className="kv-vbtn kv-vbtn--tiny" aria-label="Close" onClick={onClose}>
          <CloseIcon size={11} />
        </button>
      </div>
      <pre className="kv-json-viewer__body" data-testid="json-viewer-body">
        {shown}
      </pre>
    </div>
  );
}

export function detailText(value: JsonValue | undefined): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'object') return JSON.stringify(value, null, 2);
  return String(value);
}

export function RowDetailPanel({
  columns,
  row,
  onClose,
}: {
  columns: readonly ColumnInfo[];
  row: readonly JsonValue[];
  onClose: () => void;
}) {
  return (
    <aside className="kv-row-detail" aria-label="Row detail">
      <div className="kv-row-detail__head">
        <h2>Row detail</h2>
        <button type="button" className="kv-vbtn kv-vbtn--tiny" aria-label="Close" onClick={onClose}>
          <CloseIcon size={12} />
        </button>
      </div>
      <div className="kv-row-detail__body">
        {columns.map((c, i) => {
          const text = detailText(row[i]);
          const json = c.data_type === 'json' || c.data_type === 'jsonb';
          return (
            <div key={c.name} className="kv-row-detail__box">
              <div className="kv-row-detail__name">
                <span>{c.name}</span>
                <button
                  type="button"
                  className="kv-vbtn kv-vbtn--tiny"
                  aria-label={`Copy ${c.name}`}
                  onClick={() => copyToClipboard(text)}
                >
                  Copy
                </button>
              </div>
              <div className={`kv-row-detail__value${json ? ' kv-row-detail__value--json' : ''}`}>{text}</div>
            </div>
          );
        })}
      </div>
    </aside>
  );
}
