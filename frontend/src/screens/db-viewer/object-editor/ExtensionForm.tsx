// Extensions: install one (chosen from what the server offers, or typed), or move it to another schema.
import { FieldRow } from '../../../components/FieldRow';
import type { JsonObject } from '../../../ipc';
import { AvailableExtensions } from '../objects/AvailableExtensions';
import {
  actionOf,
  FieldProblem,
  OperationRow,
  OptionalTextRow,
  SchemaRow,
  str,
  TextField,
  TextRow,
  type FormProps,
} from './form-controls';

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
      <OperationRow
        params={params}
        onChange={onChange}
        op={op}
        options={OPERATIONS}
        start={(v): JsonObject => (v === 'set_schema' ? { op: v, new_schema: '' } : { op: 'create', version: null })}
      />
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
          <OptionalTextRow
            label="Version"
            value={str(action.version)}
            placeholder="Version (optional)"
            onChange={(version) => set({ version })}
          />
        </>
      )}
      {op === 'set_schema' && (
        <TextRow
          label="New schema"
          value={str(action.new_schema)}
          onChange={(v) => set({ new_schema: v })}
          field="new_schema"
        />
      )}
    </>
  );
}
