// Views and materialized views: create, replace or refresh, with the defining query.
import type { JsonObject } from '../../../ipc';
import { actionOf, CheckRow, NameRow, OperationRow, SchemaRow, SqlRow, str, type FormProps } from './form-controls';

export function ViewForm(props: FormProps) {
  const { params, onChange, mode } = props;
  const action = actionOf(params);
  const op = str(action.op) || 'create';
  const materialized = params.materialized === true;
  const definition = str(action.definition);
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  const operations = [
    mode === 'edit' ? { value: 'replace', label: 'Replace' } : { value: 'create', label: 'Create' },
    ...(materialized ? [{ value: 'refresh', label: 'Refresh' }] : []),
  ];
  return (
    <>
      <SchemaRow {...props} />
      <NameRow params={params} onChange={onChange} placeholder="View name" />
      <CheckRow
        label="Materialized"
        text="MATERIALIZED"
        checked={materialized}
        onChange={(v) =>
          onChange({
            ...params,
            materialized: v,
            action: !v && op === 'refresh' ? { op: mode === 'edit' ? 'replace' : 'create', definition } : action,
          })
        }
      />
      <OperationRow
        params={params}
        onChange={onChange}
        op={op}
        options={operations}
        start={(v): JsonObject => (v === 'refresh' ? { op: v } : { op: v, definition })}
      />
      {op !== 'refresh' && (
        <SqlRow
          label="Definition"
          field="definition"
          value={definition}
          onChange={(v) => set({ definition: v })}
          height={180}
          rows={8}
        />
      )}
    </>
  );
}
