// Extensions: install one (chosen from what the server offers, or typed), or move it to another schema.
import { FieldRow } from '../../../components/FieldRow';
import { AvailableExtensions } from '../objects/AvailableExtensions';
import { actionOf, Choice, FieldProblem, SchemaRow, str, TextField, type FormProps } from './form-controls';

const OPERATIONS = [
  { value: 'create', label: 'Install' },
  { value: 'set_schema', label: 'Set schema' },
];

export function ExtensionForm(props: FormProps) {
  const { connectionId, params, onChange } = props;
  const action = actionOf(params);
  const op = action.op === 'set_schema' ? 'set_schema' : 'create';
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  return (
    <>
      <SchemaRow {...props} />
      <FieldRow label="Operation">
        <Choice
          label="Operation"
          value={op}
          options={OPERATIONS}
          onChange={(v) =>
            onChange({
              ...params,
              action: v === 'set_schema' ? { op: v, new_schema: '' } : { op: 'create', version: null },
            })
          }
        />
      </FieldRow>
      {op === 'create' && (
        <>
          <FieldRow label="Extension">
            <TextField
              value={str(params.name)}
              placeholder="Extension name"
              onChange={(v) => onChange({ ...params, name: v })}
            />
            <FieldProblem field="name" />
          </FieldRow>
          <div className="kv-oform__available-row">
            <AvailableExtensions
              connectionId={connectionId}
              onPick={(name, version) => onChange({ ...params, name, action: { op: 'create', version } })}
            />
          </div>
          <FieldRow label="Version">
            <TextField
              value={str(action.version)}
              placeholder="Version (optional)"
              label="Version"
              onChange={(v) => set({ version: v === '' ? null : v })}
            />
          </FieldRow>
        </>
      )}
      {op === 'set_schema' && (
        <FieldRow label="New schema">
          <TextField value={str(action.new_schema)} placeholder="New schema" onChange={(v) => set({ new_schema: v })} />
          <FieldProblem field="new_schema" />
        </FieldRow>
      )}
    </>
  );
}
