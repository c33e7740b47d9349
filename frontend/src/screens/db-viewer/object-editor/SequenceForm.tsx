// Sequences: create, alter in place, or restart.
import { actionOf, CheckRow, ChoiceRow, NameRow, SchemaRow, str, TextRow, type FormProps } from './form-controls';

const OPERATIONS = [
  { value: 'create', label: 'Create' },
  { value: 'alter', label: 'Alter' },
  { value: 'restart', label: 'Restart' },
];

export function SequenceForm(props: FormProps) {
  const { params, onChange } = props;
  const action = actionOf(params);
  const op = action.op === 'alter' || action.op === 'restart' ? action.op : 'create';
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  const number = (label: string, key: string) => (
    <TextRow label={label} value={str(action[key])} onChange={(v) => set({ [key]: v })} field={key} />
  );
  return (
    <>
      <SchemaRow {...props} />
      <NameRow params={params} onChange={onChange} placeholder="Sequence name" />
      <ChoiceRow label="Operation" value={op} options={OPERATIONS} onChange={(v) => set({ op: v })} />
      {(op === 'create' || op === 'alter') && (
        <>
          {number('Increment', 'increment')}
          {number('Min value', 'min_value')}
          {number('Max value', 'max_value')}
          {op === 'create' && number('Start', 'start')}
          <CheckRow label="Cycle" text="CYCLE" checked={action.cycle === true} onChange={(v) => set({ cycle: v })} />
        </>
      )}
      {op === 'restart' && number('Restart with', 'with')}
    </>
  );
}
