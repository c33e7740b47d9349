// Sequences: create, alter in place, or restart.
import { FieldRow } from '../../../components/FieldRow';
import {
  actionOf,
  Check,
  Choice,
  FieldProblem,
  NameRow,
  SchemaRow,
  str,
  TextField,
  type FormProps,
} from './form-controls';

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
    <FieldRow label={label}>
      <TextField value={str(action[key])} placeholder={label} onChange={(v) => set({ [key]: v })} />
      <FieldProblem field={key} />
    </FieldRow>
  );
  return (
    <>
      <SchemaRow {...props} />
      <NameRow params={params} onChange={onChange} placeholder="Sequence name" />
      <FieldRow label="Operation">
        <Choice label="Operation" value={op} options={OPERATIONS} onChange={(v) => set({ op: v })} />
      </FieldRow>
      {(op === 'create' || op === 'alter') && (
        <>
          {number('Increment', 'increment')}
          {number('Min value', 'min_value')}
          {number('Max value', 'max_value')}
          {op === 'create' && number('Start', 'start')}
          <FieldRow label="Cycle">
            <Check label="CYCLE" checked={action.cycle === true} onChange={(v) => set({ cycle: v })} />
          </FieldRow>
        </>
      )}
      {op === 'restart' && number('Restart with', 'with')}
    </>
  );
}
