// The rows the details pages are made of: small upper-case captions and label-value rows.
import type { ReactNode } from 'react';

export function Caption({ label, right }: { label: string; right?: ReactNode }) {
  return (
    <div className="kv-detail__caption">
      <span>{label}</span>
      {right !== undefined && <span className="kv-detail__caption-right">{right}</span>}
    </div>
  );
}

export function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="kv-detail__row">
      <span className="kv-detail__label">{label}</span>
      <span className="kv-detail__value">{children}</span>
    </div>
  );
}

/** Two label-value pairs side by side. */
export function Pair({ left, right }: { left: [string, ReactNode]; right: [string, ReactNode] }) {
  return (
    <div className="kv-detail__pair">
      <Row label={left[0]}>{left[1]}</Row>
      <Row label={right[0]}>{right[1]}</Row>
    </div>
  );
}

export function YesNo({ value, yesClass = 'kv-ok' }: { value: boolean; yesClass?: string }) {
  return value ? <span className={yesClass}>Yes</span> : <span className="kv-muted">No</span>;
}
