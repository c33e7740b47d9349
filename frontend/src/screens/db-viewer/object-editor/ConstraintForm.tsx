// Table constraints: check, unique, primary key and foreign key.
import type { JsonObject } from '../../../ipc';
import { FK_ACTIONS } from '../../../lib/object-form-rules';
import {
  actionOf,
  CheckRow,
  ChoiceRow,
  ColumnsRow,
  NameRow,
  SchemaRow,
  str,
  strList,
  TextRow,
  type FormProps,
} from './form-controls';
import { tableColumns, useSchemaTables } from './use-schema-graph';

const KINDS = ['check', 'unique', 'primary_key', 'foreign_key'].map((k) => ({ value: k, label: k.replace('_', ' ') }));
const REF_ACTIONS = FK_ACTIONS.map((a) => ({ value: a, label: a }));

function startAction(op: string): JsonObject {
  if (op === 'check') return { op, expression: '' };
  if (op === 'foreign_key') return { op, columns: [], ref_schema: '', ref_table: '', ref_columns: [] };
  return { op, columns: [] };
}

export function ConstraintForm(props: FormProps) {
  const { connectionId, params, onChange } = props;
  const action = actionOf(params);
  const op = str(action.op) || 'check';
  const schema = str(params.schema);
  const table = str(params.table);
  const tables = useSchemaTables(connectionId, schema);
  const local = tableColumns(tables, schema, table);
  const refSchema = str(action.ref_schema);
  const refTable = str(action.ref_table);
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  const picked = strList(action.columns);

  const chooseReference = (value: string) => {
    const dot = value.indexOf('.');
    const nextSchema = dot >= 0 ? value.slice(0, dot) : '';
    const nextTable = dot >= 0 ? value.slice(dot + 1) : value;
    const target = tables.find((t) => t.schema === nextSchema && t.name === nextTable);
    const keys = target ? target.columns.filter((c) => c.is_pk).map((c) => c.name) : [];
    // The key's first columns, one per picked local column.
    const refColumns = keys.length > 0 && picked.length > 0 ? keys.slice(0, picked.length) : [];
    set({ ref_schema: nextSchema, ref_table: nextTable, ref_columns: refColumns });
  };

  return (
    <>
      <SchemaRow {...props} />
      <TextRow label="Table" value={table} onChange={(v) => onChange({ ...params, table: v })} field="table" />
      <NameRow params={params} onChange={onChange} placeholder="Constraint name" />
      <ChoiceRow
        label="Kind"
        value={op}
        options={KINDS}
        onChange={(v) => onChange({ ...params, action: startAction(v) })}
      />
      {op === 'check' && (
        <TextRow
          label="Expression"
          value={str(action.expression)}
          placeholder="CHECK expression"
          onChange={(v) => set({ expression: v })}
          field="expression"
        />
      )}
      {op !== 'check' && (
        <ColumnsRow
          label="Columns"
          field="columns"
          columns={local}
          picked={picked}
          onChange={(columns) => set({ columns })}
        />
      )}
      {op === 'foreign_key' && (
        <>
          <ChoiceRow
            label="Referenced table"
            value={refTable === '' ? '' : `${refSchema}.${refTable}`}
            onChange={chooseReference}
            options={[
              { value: '', label: 'Select a table', disabled: true },
              ...tables.map((t) => ({ value: `${t.schema}.${t.name}`, label: `${t.schema}.${t.name}` })),
            ]}
            field="ref_table"
          />
          <ColumnsRow
            label="Referenced columns"
            field="ref_columns"
            columns={tableColumns(tables, refSchema, refTable)}
            picked={strList(action.ref_columns)}
            onChange={(ref_columns) => set({ ref_columns })}
          />
          {(['on_delete', 'on_update'] as const).map((key) => (
            <ChoiceRow
              key={key}
              label={key === 'on_delete' ? 'On delete' : 'On update'}
              value={str(action[key]) || 'NO ACTION'}
              options={REF_ACTIONS}
              onChange={(v) => set({ [key]: v })}
              field={key}
            />
          ))}
          <CheckRow
            label="Deferrable"
            text="DEFERRABLE"
            checked={action.deferrable === true}
            onChange={(v) =>
              set(
                v
                  ? { deferrable: true, initially_deferred: action.initially_deferred === true }
                  : { deferrable: false, initially_deferred: false },
              )
            }
          />
          {action.deferrable === true && (
            <CheckRow
              label="Initially deferred"
              text="INITIALLY DEFERRED"
              checked={action.initially_deferred === true}
              onChange={(v) => set({ initially_deferred: v })}
            />
          )}
        </>
      )}
    </>
  );
}
