// Enum types: create with labels, rename the type, add or rename a value.
import { FieldRow } from '../../../components/FieldRow';
import {
  actionOf,
  Check,
  Choice,
  FieldProblem,
  NameRow,
  Note,
  SchemaRow,
  str,
  strList,
  TextField,
  type FormProps,
} from './form-controls';

const OPERATIONS = [
  { value: 'create', label: 'Create' },
  { value: 'rename_type', label: 'Rename type' },
  { value: 'add_value', label: 'Add value' },
  { value: 'rename_value', label: 'Rename value' },
];

const NO_DROP_VALUE = 'PostgreSQL has no ALTER TYPE … DROP VALUE. To remove a value, drop and recreate the type.';

export function EnumForm(props: FormProps) {
  const { params, onChange } = props;
  const action = actionOf(params);
  const op = str(action.op) || 'create';
  const labels = strList(action.labels);
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  // A new operation starts with its own fields empty; the labels stay.
  const switchTo = (next: string) => {
    const kept = { labels };
    if (next === 'rename_type') onChange({ ...params, action: { op: next, ...kept, new_name: '' } });
    else if (next === 'add_value')
      onChange({ ...params, action: { op: next, ...kept, value: '', if_not_exists: false } });
    else if (next === 'rename_value') onChange({ ...params, action: { op: next, ...kept, from: '', to: '' } });
    else onChange({ ...params, action: { op: 'create', ...kept } });
  };
  return (
    <>
      <SchemaRow {...props} />
      <NameRow params={params} onChange={onChange} placeholder="Enum name" />
      <FieldRow label="Operation">
        <Choice label="Operation" value={op} options={OPERATIONS} onChange={switchTo} />
      </FieldRow>
      {op === 'create' && (
        <FieldRow label="Values">
          <div className="kv-oform__list">
            {labels.map((label, i) => (
              <div key={i} className="kv-oform__list-row">
                <TextField
                  value={label}
                  placeholder={`Value ${i + 1}`}
                  onChange={(v) => set({ labels: labels.map((l, j) => (j === i ? v : l)) })}
                />
                <button
                  type="button"
                  className="kv-vbtn kv-vbtn--tiny"
                  aria-label={`Remove value ${i + 1}`}
                  onClick={() => set({ labels: labels.filter((_, j) => j !== i) })}
                >
                  ×
                </button>
              </div>
            ))}
            <button type="button" className="kv-oform__add" onClick={() => set({ labels: [...labels, ''] })}>
              + Add value
            </button>
            <FieldProblem field="labels" />
            <Note>{NO_DROP_VALUE}</Note>
          </div>
        </FieldRow>
      )}
      {op === 'rename_type' && (
        <FieldRow label="New name">
          <TextField value={str(action.new_name)} placeholder="New name" onChange={(v) => set({ new_name: v })} />
          <FieldProblem field="new_name" />
        </FieldRow>
      )}
      {op === 'add_value' && (
        <>
          <FieldRow label="New value">
            <TextField value={str(action.value)} placeholder="New value" onChange={(v) => set({ value: v })} />
            <FieldProblem field="value" />
          </FieldRow>
          <FieldRow label="If not exists">
            <Check
              label="IF NOT EXISTS"
              checked={action.if_not_exists === true}
              onChange={(v) => set({ if_not_exists: v })}
            />
          </FieldRow>
          <FieldRow label="Before">
            <TextField
              value={str(action.before)}
              placeholder="BEFORE (optional)"
              label="Before"
              onChange={(v) => set({ before: v === '' ? null : v, after: null })}
            />
          </FieldRow>
          <FieldRow label="After">
            <TextField
              value={str(action.after)}
              placeholder="AFTER (optional)"
              label="After"
              onChange={(v) => set({ after: v === '' ? null : v, before: null })}
            />
          </FieldRow>
          <Note>{NO_DROP_VALUE}</Note>
        </>
      )}
      {op === 'rename_value' && (
        <>
          <FieldRow label="From">
            <TextField value={str(action.from)} placeholder="From" onChange={(v) => set({ from: v })} />
            <FieldProblem field="from" />
          </FieldRow>
          <FieldRow label="To">
            <TextField value={str(action.to)} placeholder="To" onChange={(v) => set({ to: v })} />
            <FieldProblem field="to" />
          </FieldRow>
        </>
      )}
    </>
  );
}
