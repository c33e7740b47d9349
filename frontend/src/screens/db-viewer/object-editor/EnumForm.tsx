// Enum types: create with labels, rename the type, add or rename a value.
import { FieldRow } from '../../../components/FieldRow';
import type { JsonObject } from '../../../ipc';
import {
  actionOf,
  CheckRow,
  FieldProblem,
  NameRow,
  Note,
  OperationRow,
  OptionalTextRow,
  RemoveButton,
  SchemaRow,
  str,
  strList,
  TextField,
  TextRow,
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
  const start = (next: string): JsonObject => {
    const kept = { labels };
    if (next === 'rename_type') return { op: next, ...kept, new_name: '' };
    if (next === 'add_value') return { op: next, ...kept, value: '', if_not_exists: false };
    if (next === 'rename_value') return { op: next, ...kept, from: '', to: '' };
    return { op: 'create', ...kept };
  };
  return (
    <>
      <SchemaRow {...props} />
      <NameRow params={params} onChange={onChange} placeholder="Enum name" />
      <OperationRow params={params} onChange={onChange} op={op} options={OPERATIONS} start={start} />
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
                <RemoveButton
                  label={`Remove value ${i + 1}`}
                  onClick={() => set({ labels: labels.filter((_, j) => j !== i) })}
                />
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
        <TextRow
          label="New name"
          value={str(action.new_name)}
          onChange={(v) => set({ new_name: v })}
          field="new_name"
        />
      )}
      {op === 'add_value' && (
        <>
          <TextRow label="New value" value={str(action.value)} onChange={(v) => set({ value: v })} field="value" />
          <CheckRow
            label="If not exists"
            text="IF NOT EXISTS"
            checked={action.if_not_exists === true}
            onChange={(v) => set({ if_not_exists: v })}
          />
          {/* A value goes either before one or after one: setting one side clears the other. */}
          <OptionalTextRow
            label="Before"
            value={str(action.before)}
            placeholder="BEFORE (optional)"
            onChange={(before) => set({ before, after: null })}
          />
          <OptionalTextRow
            label="After"
            value={str(action.after)}
            placeholder="AFTER (optional)"
            onChange={(after) => set({ after, before: null })}
          />
          <Note>{NO_DROP_VALUE}</Note>
        </>
      )}
      {op === 'rename_value' && (
        <>
          <TextRow label="From" value={str(action.from)} onChange={(v) => set({ from: v })} field="from" />
          <TextRow label="To" value={str(action.to)} onChange={(v) => set({ to: v })} field="to" />
        </>
      )}
    </>
  );
}
