// A small SQL editor for form fields and previews. Monaco comes with its own chunk on first use;
// until it is there the caller's plain element (a preformatted block unless given) stands in.
import { lazy, Suspense, type ReactNode } from 'react';
import './sql-field.css';

const SqlFieldEditor = lazy(() => import('./SqlFieldEditor'));

export interface SqlEditorFieldProps {
  value: string;
  onChange?: (text: string) => void;
  /** Pixels; 140 unless given. */
  height?: number;
  readOnly?: boolean;
  /** Names the editor for assistive technology. */
  label?: string;
  /** Shown while the editor loads. */
  fallback?: ReactNode;
}

export function SqlEditorField({
  value,
  onChange,
  height = 140,
  readOnly = false,
  label,
  fallback,
}: SqlEditorFieldProps) {
  const plain = fallback ?? (
    <pre className="kv-sql-field__plain" style={{ height }} data-testid="sql-field-plain">
      {value}
    </pre>
  );
  return (
    <Suspense fallback={plain}>
      <SqlFieldEditor value={value} onChange={onChange} height={height} readOnly={readOnly} label={label} />
    </Suspense>
  );
}
