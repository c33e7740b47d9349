// The controls the object forms share: schema and name rows, text fields, check boxes, choices,
// column toggles, and the problem line under a field.
import { createContext, useContext, useState, type ReactNode } from 'react';
import { FieldRow } from '../../../components/FieldRow';
import { SqlEditorField } from '../../../components/editor/SqlEditorField';
import type { JsonObject, JsonValue } from '../../../ipc';
import type { FormProblem } from '../../../lib/object-form-rules';

export const FormProblemsContext = createContext<readonly FormProblem[]>([]);

/** The problems of one field (or of every field starting with `field.` for lists). */
export function FieldProblem({ field }: { field: string }) {
  const problems = useContext(FormProblemsContext).filter((p) => p.field === field || p.field.startsWith(`${field}.`));
  if (problems.length === 0) return null;
  return (
    <div className="kv-oform__problem" role="alert" data-field={field}>
      {problems.map((p) => p.text).join(' · ')}
    </div>
  );
}

export const actionOf = (params: JsonObject): JsonObject =>
  params.action && typeof params.action === 'object' && !Array.isArray(params.action) ? params.action : {};
export const str = (value: JsonValue | undefined): string => (typeof value === 'string' ? value : '');
export const strList = (value: JsonValue | undefined): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

/** Comma-separated text as a list: pieces trimmed, empty ones dropped. */
export const splitCommaList = (text: string): string[] =>
  text
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');

export interface TextFieldProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  label?: string;
  type?: string;
}

export function TextField({ value, onChange, placeholder, label, type = 'text' }: TextFieldProps) {
  return (
    <input
      type={type}
      className="kv-input kv-oform__input"
      value={value}
      placeholder={placeholder}
      aria-label={label ?? placeholder}
      spellCheck={false}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

export interface ChoiceProps {
  value: string;
  onChange: (value: string) => void;
  options: readonly { value: string; label: string; disabled?: boolean }[];
  label: string;
}

export function Choice({ value, onChange, options, label }: ChoiceProps) {
  return (
    <select
      className="kv-select kv-oform__select"
      value={value}
      aria-label={label}
      onChange={(event) => onChange(event.target.value)}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value} disabled={o.disabled}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function Check({
  checked,
  onChange,
  label,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  label: string;
}) {
  return (
    <label className="kv-oform__check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

/** One toggle per item; pressing adds the item at the end or takes it out. */
export function Toggles({
  items,
  picked,
  onChange,
  label,
}: {
  items: readonly string[];
  picked: readonly string[];
  onChange: (next: string[]) => void;
  label: string;
}) {
  return (
    <div className="kv-oform__toggles" role="group" aria-label={label}>
      {items.map((c) => {
        const on = picked.includes(c);
        return (
          <button
            key={c}
            type="button"
            className={`kv-oform__toggle${on ? ' kv-oform__toggle--on' : ''}`}
            aria-pressed={on}
            onClick={() => onChange(on ? picked.filter((p) => p !== c) : [...picked, c])}
          >
            {c}
          </button>
        );
      })}
    </div>
  );
}

/** A row of toggles, one per column (a note when the table has none), with the field's problems. */
export function ColumnsRow({
  label,
  field,
  columns,
  picked,
  onChange,
}: {
  label: string;
  field: string;
  columns: readonly string[];
  picked: readonly string[];
  onChange: (next: string[]) => void;
}) {
  return (
    <FieldRow label={label}>
      {columns.length === 0 ? (
        <span className="kv-muted kv-oform__note">No columns</span>
      ) : (
        <Toggles label={label} items={columns} picked={picked} onChange={onChange} />
      )}
      <FieldProblem field={field} />
    </FieldRow>
  );
}

/** A row of one text field named by the row's label; `field` names the problems shown under it. */
export function TextRow({
  label,
  value,
  onChange,
  placeholder = label,
  field,
}: {
  label: string;
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  field?: string;
}) {
  return (
    <FieldRow label={label}>
      <TextField value={value} placeholder={placeholder} label={label} onChange={onChange} />
      {field !== undefined && <FieldProblem field={field} />}
    </FieldRow>
  );
}

/** A text row that may stay empty: empty text goes out as null. */
export function OptionalTextRow({
  label,
  value,
  onChange,
  placeholder,
}: {
  label: string;
  value: string;
  onChange: (text: string | null) => void;
  placeholder: string;
}) {
  return (
    <TextRow label={label} value={value} placeholder={placeholder} onChange={(v) => onChange(v === '' ? null : v)} />
  );
}

/** A row of one drop-down named by the row's label. */
export function ChoiceRow({
  label,
  value,
  onChange,
  options,
  field,
}: ChoiceProps & {
  field?: string;
}) {
  return (
    <FieldRow label={label}>
      <Choice label={label} value={value} options={options} onChange={onChange} />
      {field !== undefined && <FieldProblem field={field} />}
    </FieldRow>
  );
}

/** The operation drop-down: choosing one starts the form's action afresh with what `start` gives. */
export function OperationRow({
  params,
  onChange,
  op,
  options,
  start,
}: Pick<FormProps, 'params' | 'onChange'> & {
  op: string;
  options: ChoiceProps['options'];
  start: (op: string) => JsonObject;
}) {
  return (
    <ChoiceRow
      label="Operation"
      value={op}
      options={options}
      onChange={(v) => onChange({ ...params, action: start(v) })}
    />
  );
}

/** A row of one check box; `text` is the box's own words (often the SQL keyword). */
export function CheckRow({
  label,
  text,
  checked,
  onChange,
}: {
  label: string;
  text: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <FieldRow label={label}>
      <Check label={text} checked={checked} onChange={onChange} />
    </FieldRow>
  );
}

/** A row of one comma-separated list. */
export function ListRow({
  label,
  list,
  onChange,
}: {
  label: string;
  list: readonly string[];
  onChange: (next: string[]) => void;
}) {
  return (
    <FieldRow label={label}>
      <ListTextField list={list} placeholder={`${label} (comma-separated)`} label={label} onChange={onChange} />
    </FieldRow>
  );
}

/** A row holding a SQL editor (a plain text area until the editor has loaded), with its problems. */
export function SqlRow({
  label,
  field,
  value,
  onChange,
  height,
  rows,
}: {
  label: string;
  field: string;
  value: string;
  onChange: (text: string) => void;
  height: number;
  /** The plain text area's height in lines. */
  rows: number;
}) {
  return (
    <FieldRow label={label}>
      <SqlEditorField
        value={value}
        onChange={onChange}
        height={height}
        label={label}
        fallback={
          <textarea
            className="kv-input kv-oform__body-plain"
            rows={rows}
            aria-label={label}
            value={value}
            onChange={(event) => onChange(event.target.value)}
          />
        }
      />
      <FieldProblem field={field} />
    </FieldRow>
  );
}

/** The small "×" that takes one entry out of a list. */
export function RemoveButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="kv-vbtn kv-vbtn--tiny" aria-label={label} onClick={onClick}>
      ×
    </button>
  );
}

export interface FormProps {
  connectionId: string;
  kind: string;
  params: JsonObject;
  schemas: readonly string[];
  mode: string;
  onChange: (params: JsonObject) => void;
}

/** The first row of every form: a drop-down of the schemas, or a text field without any. */
export function SchemaRow({ params, schemas, onChange }: Pick<FormProps, 'params' | 'schemas' | 'onChange'>) {
  const schema = str(params.schema);
  return (
    <FieldRow label="Schema">
      {schemas.length > 0 ? (
        <Choice
          label="Schema"
          value={schema}
          onChange={(value) => onChange({ ...params, schema: value })}
          options={[
            { value: '', label: 'Schema', disabled: true },
            ...schemas.map((s) => ({ value: s, label: s })),
            // A schema the list lacks (typed elsewhere) still shows as chosen.
            ...(schema !== '' && !schemas.includes(schema) ? [{ value: schema, label: schema }] : []),
          ]}
        />
      ) : (
        <TextField value={schema} placeholder="Schema" onChange={(value) => onChange({ ...params, schema: value })} />
      )}
      <FieldProblem field="schema" />
    </FieldRow>
  );
}

export function NameRow({
  params,
  onChange,
  placeholder,
  label = 'Name',
}: Pick<FormProps, 'params' | 'onChange'> & { placeholder: string; label?: string }) {
  return (
    <FieldRow label={label}>
      <TextField
        value={str(params.name)}
        placeholder={placeholder}
        label={label}
        onChange={(value) => onChange({ ...params, name: value })}
      />
      <FieldProblem field="name" />
    </FieldRow>
  );
}

export function Note({ children }: { children: ReactNode }) {
  return <p className="kv-oform__note">{children}</p>;
}

/**
 * A comma-separated list in one text field. The typed text stays as typed while it still reads as
 * the list (so "a, " can go on to "a, b"); a list changed elsewhere shows joined by ", ".
 */
export function ListTextField({
  list,
  onChange,
  placeholder,
  label,
}: {
  list: readonly string[];
  onChange: (next: string[]) => void;
  placeholder: string;
  label: string;
}) {
  const [draft, setDraft] = useState(list.join(', '));
  const same = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);
  const shown = same(splitCommaList(draft), list) ? draft : list.join(', ');
  return (
    <TextField
      value={shown}
      placeholder={placeholder}
      label={label}
      onChange={(text) => {
        setDraft(text);
        onChange(splitCommaList(text));
      }}
    />
  );
}
