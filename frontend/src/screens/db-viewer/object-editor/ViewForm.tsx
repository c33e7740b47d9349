// Views and materialized views: create, replace or refresh, with the defining query.
import { FieldRow } from '../../../components/FieldRow';
import { SqlEditorField } from '../../../components/editor/SqlEditorField';
import { actionOf, Check, Choice, FieldProblem, NameRow, SchemaRow, str, type FormProps } from './form-controls';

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
      <FieldRow label="Materialized">
        <Check
          label="MATERIALIZED"
          checked={materialized}
          onChange={(v) =>
            onChange({
              ...params,
              materialized: v,
              action: !v && op === 'refresh' ? { op: mode === 'edit' ? 'replace' : 'create', definition } : action,
            })
          }
        />
      </FieldRow>
      <FieldRow label="Operation">
        <Choice
          label="Operation"
          value={op}
          options={operations}
          onChange={(v) => onChange({ ...params, action: v === 'refresh' ? { op: v } : { op: v, definition } })}
        />
      </FieldRow>
      {op !== 'refresh' && (
        <FieldRow label="Definition">
          <SqlEditorField
            value={definition}
            onChange={(v) => set({ definition: v })}
            height={180}
            label="Definition"
            fallback={
              <textarea
                className="kv-input kv-oform__body-plain"
                rows={8}
                aria-label="Definition"
                value={definition}
                onChange={(event) => set({ definition: event.target.value })}
              />
            }
          />
          <FieldProblem field="definition" />
        </FieldRow>
      )}
    </>
  );
}
