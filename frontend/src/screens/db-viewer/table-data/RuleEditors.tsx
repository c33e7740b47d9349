// The filter and sort editors under the toolbar's buttons. They keep no rules of their own: each
// edit hands a new list to the tab, which goes back to page 1 and loads again.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { ColumnInfo, FilterRule, SortRule } from '../../../ipc';
import { useDismiss } from '../../../components/use-dismiss';
import { CloseIcon } from '../viewer-icons';

export const FILTER_OPERATORS: readonly [string, string][] = [
  ['eq', '='],
  ['neq', '≠'],
  ['contains', 'contains'],
  ['starts', 'starts with'],
  ['ends', 'ends with'],
  ['gt', '>'],
  ['lt', '<'],
  ['null', 'is null'],
  ['notnull', 'not null'],
];

export const DEBOUNCE_MS = 400;

/** A text input that hands its text on 400 ms after the last keystroke. */
export function DebouncedValueInput({
  value,
  onCommit,
  placeholder,
  label,
}: {
  value: string;
  onCommit: (text: string) => void;
  placeholder: string;
  label?: string;
}) {
  const [text, setText] = useState(value);
  const [given, setGiven] = useState(value);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // The timer hands the text to the newest callback, which knows the rule as it stands by then.
  const commitRef = useRef(onCommit);
  useEffect(() => {
    commitRef.current = onCommit;
  });
  // A new value from outside replaces the copy.
  if (value !== given) {
    setGiven(value);
    setText(value);
  }
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <input
      type="text"
      className="kv-vinput kv-rule__value"
      placeholder={placeholder}
      aria-label={label ?? placeholder}
      value={text}
      onChange={(event) => {
        const next = event.target.value;
        setText(next);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => commitRef.current(next), DEBOUNCE_MS);
      }}
    />
  );
}

interface EditorShellProps {
  title: string;
  open: boolean;
  setOpen: (open: boolean) => void;
  wrapper: React.RefObject<HTMLElement | null>;
  width: string;
  children: React.ReactNode;
}

function EditorShell({ title, open, setOpen, wrapper, width, children }: EditorShellProps) {
  useDismiss(wrapper, open, () => setOpen(false), true);
  if (!open) return null;
  return (
    <div className="kv-rule-editor" role="dialog" aria-label={title} style={{ width }}>
      <div className="kv-rule-editor__head">
        <span>{title}</span>
        <button type="button" className="kv-vbtn kv-vbtn--tiny" aria-label="Close" onClick={() => setOpen(false)}>
          <CloseIcon size={11} />
        </button>
      </div>
      {children}
    </div>
  );
}

function ColumnSelect({
  columns,
  value,
  onChange,
}: {
  columns: readonly ColumnInfo[];
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <select className="kv-vselect" aria-label="Column" value={value} onChange={(e) => onChange(e.target.value)}>
      {columns.map((c) => (
        <option key={c.name} value={c.name}>
          {c.name}
        </option>
      ))}
    </select>
  );
}

export interface RuleEditorProps<R> {
  columns: readonly ColumnInfo[];
  rules: readonly R[];
  onChange: (rules: R[]) => void;
  open: boolean;
  setOpen: (open: boolean) => void;
  wrapper: React.RefObject<HTMLElement | null>;
}

const replaceAt = <R,>(rules: readonly R[], i: number, rule: R) => rules.map((r, j) => (j === i ? rule : r));

/** The editors' common frame: one line per rule with its column, the kind's own fields and a remove button. */
function RuleList<R extends { id: string; column: string }>({
  title,
  width,
  noun,
  fields,
  newRule,
  columns,
  rules,
  onChange,
  open,
  setOpen,
  wrapper,
}: RuleEditorProps<R> & {
  title: string;
  width: string;
  noun: string;
  fields: (rule: R, set: (rule: R) => void) => ReactNode;
  newRule: (column: string) => R;
}) {
  return (
    <EditorShell title={title} open={open} setOpen={setOpen} wrapper={wrapper} width={width}>
      {rules.map((rule, i) => {
        const set = (next: R) => onChange(replaceAt(rules, i, next));
        return (
          <div key={rule.id} className="kv-rule">
            <ColumnSelect columns={columns} value={rule.column} onChange={(column) => set({ ...rule, column })} />
            {fields(rule, set)}
            <button
              type="button"
              className="kv-vbtn kv-vbtn--tiny"
              aria-label={`Remove ${noun}`}
              onClick={() => onChange(rules.filter((_, j) => j !== i))}
            >
              <CloseIcon size={11} />
            </button>
          </div>
        );
      })}
      <button
        type="button"
        className="kv-vbtn kv-rule-editor__add"
        onClick={() => onChange([...rules, newRule(columns[0]?.name ?? '')])}
      >
        + Add {noun}
      </button>
    </EditorShell>
  );
}

export function ColumnFiltersEditor(props: RuleEditorProps<FilterRule>) {
  return (
    <RuleList
      {...props}
      title="Column Filters"
      width="24rem"
      noun="filter"
      newRule={(column) => ({ id: crypto.randomUUID(), column, operator: 'contains', value: '' })}
      fields={(rule, set) => (
        <>
          <select
            className="kv-vselect"
            aria-label="Operator"
            value={rule.operator}
            onChange={(e) => set({ ...rule, operator: e.target.value })}
          >
            {FILTER_OPERATORS.map(([op, label]) => (
              <option key={op} value={op}>
                {label}
              </option>
            ))}
          </select>
          {rule.operator !== 'null' && rule.operator !== 'notnull' && (
            <DebouncedValueInput value={rule.value} placeholder="value" onCommit={(value) => set({ ...rule, value })} />
          )}
        </>
      )}
    />
  );
}

export function SortRulesEditor(props: RuleEditorProps<SortRule>) {
  return (
    <RuleList
      {...props}
      title="Sort Rules"
      width="18rem"
      noun="sort"
      newRule={(column) => ({ id: crypto.randomUUID(), column, order: 'asc' })}
      fields={(rule, set) => (
        <select
          className="kv-vselect"
          aria-label="Order"
          value={rule.order}
          onChange={(e) => set({ ...rule, order: e.target.value })}
        >
          <option value="asc">ASC</option>
          <option value="desc">DESC</option>
        </select>
      )}
    />
  );
}
