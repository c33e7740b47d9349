// Table constraints: check, unique, primary key and foreign key.
import { FieldRow } from '../../../components/FieldRow';
import type { JsonObject } from '../../../ipc';
import { FK_ACTIONS } from '../../../lib/object-form-rules';
import {
  actionOf,
  Check,
  Choice,
  ColumnPicker,
  FieldProblem,
  NameRow,
  SchemaRow,
  str,
  strList,
  TextField,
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
      <FieldRow label="Table">
        <TextField value={table} placeholder="Table" onChange={(v) => onChange({ ...params, table: v })} />
        <FieldProblem field="table" />
      </FieldRow>
      <NameRow params={params} onChange={onChange} placeholder="Constraint name" />
      <FieldRow label="Kind">
        <Choice
          label="Kind"
          value={op}
          options={KINDS}
          onChange={(v) => onChange({ ...params, action: startAction(v) })}
        />
      </FieldRow>
      {op === 'check' && (
        <FieldRow label="Expression">
          <TextField
            value={str(action.expression)}
            placeholder="CHECK expression"
            label="Expression"
            onChange={(v) => set({ expression: v })}
          />
          <FieldProblem field="expression" />
        </FieldRow>
      )}
      {op !== 'check' && (
        <FieldRow label="Columns">
          <ColumnPicker label="Columns" columns={local} picked={picked} onChange={(columns) => set({ columns })} />
          <FieldProblem field="columns" />
        </FieldRow>
      )}
      {op === 'foreign_key' && (
        <>
          <FieldRow label="Referenced table">
            <Choice
              label="Referenced table"
              value={refTable === '' ? '' : `${refSchema}.${refTable}`}
              onChange={chooseReference}
              options={[
                { value: '', label: 'Select a table', disabled: true },
                ...tables.map((t) => ({ value: `${t.schema}.${t.name}`, label: `${t.schema}.${t.name}` })),
              ]}
            />
            <FieldProblem field="ref_table" />
          </FieldRow>
          <FieldRow label="Referenced columns">
            <ColumnPicker
              label="Referenced columns"
              columns={tableColumns(tables, refSchema, refTable)}
              picked={strList(action.ref_columns)}
              onChange={(ref_columns) => set({ ref_columns })}
            />
            <FieldProblem field="ref_columns" />
          </FieldRow>
          <FieldRow label="On delete">
            <Choice
              label="On delete"
              value={str(action.on_delete) || 'NO ACTION'}
              options={REF_ACTIONS}
              onChange={(v) => set({ on_delete: v })}
            />
            <FieldProblem field="on_delete" />
          </FieldRow>
          <FieldRow label="On update">
            <Choice
              label="On update"
              value={str(action.on_update) || 'NO ACTION'}
              options={REF_ACTIONS}
              onChange={(v) => set({ on_update: v })}
            />
            <FieldProblem field="on_update" />
          </FieldRow>
          <FieldRow label="Deferrable">
            <Check
              label="DEFERRABLE"
              checked={action.deferrable === true}
              onChange={(v) =>
                set(
                  v
                    ? { deferrable: true, initially_deferred: action.initially_deferred === true }
                    : { deferrable: false, initially_deferred: false },
                )
              }
            />
          </FieldRow>
          {action.deferrable === true && (
            <FieldRow label="Initially deferred">
              <Check
                label="INITIALLY DEFERRED"
                checked={action.initially_deferred === true}
                onChange={(v) => set({ initially_deferred: v })}
              />
            </FieldRow>
          )}
        </>
      )}
    </>
  );
}
