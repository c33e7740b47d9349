// The labelled rows that object forms, the table designer and the role screens are made of.
import type { ReactNode } from 'react';
import './field-row.css';

export interface SectionHeaderProps {
  label: string;
  count?: number;
  /** A control on the right, such as an "Add" link. */
  action?: ReactNode;
}

/** A full-width title row inside a form, with an optional count or control on the right. */
export function SectionHeader({ label, count, action }: SectionHeaderProps) {
  return (
    <div className="kv-section-header" role="heading" aria-level={3}>
      <span className="kv-section-header__label">{label}</span>
      {count !== undefined && <span className="kv-section-header__count">{count}</span>}
      {action}
    </div>
  );
}

export interface FieldRowProps {
  label: string;
  /** A faint amber outline round the content while a control in it has the focus; on by default. */
  outline?: boolean;
  children: ReactNode;
}

/** A label cell on the left and the row's controls on the right. */
export function FieldRow({ label, outline = true, children }: FieldRowProps) {
  return (
    <div className="kv-field-row" role="group" aria-label={label}>
      <div className="kv-field-row__label">{label}</div>
      <div className={`kv-field-row__content${outline ? ' kv-field-row__content--outline' : ''}`}>{children}</div>
    </div>
  );
}
