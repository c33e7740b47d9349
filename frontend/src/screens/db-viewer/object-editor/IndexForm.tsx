// Indexes: table, name, uniqueness, method, columns and an optional predicate.
import { FieldRow } from '../../../components/FieldRow';
import { INDEX_METHODS } from '../../../lib/object-form-rules';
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

const METHODS = [{ value: '', label: '(default btree)' }, ...INDEX_METHODS.map((m) => ({ value: m, label: m }))];

export function IndexForm(props: FormProps) {
  const { connectionId, params, onChange } = props;
  const action = actionOf(params);
  const schema = str(params.schema);
  const table = str(params.table);
  const tables = useSchemaTables(connectionId, schema);
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  return (
    <>
      <SchemaRow {...props} />
      <FieldRow label="Table">
        <TextField value={table} placeholder="Table" onChange={(v) => onChange({ ...params, table: v })} />
        <FieldProblem field="table" />
      </FieldRow>
      <NameRow params={params} onChange={onChange} placeholder="Index name" />
      <FieldRow label="Unique">
        <Check label="Unique" checked={action.unique === true} onChange={(v) => set({ unique: v })} />
      </FieldRow>
      <FieldRow label="Method">
        <Choice label="Method" value={str(action.method)} options={METHODS} onChange={(v) => set({ method: v })} />
        <FieldProblem field="method" />
      </FieldRow>
      <FieldRow label="Columns">
        <ColumnPicker
          label="Columns"
          columns={tableColumns(tables, schema, table)}
          picked={strList(action.columns)}
          onChange={(columns) => set({ columns })}
        />
        <FieldProblem field="columns" />
      </FieldRow>
      <FieldRow label="Predicate">
        <TextField
          value={str(action.predicate)}
          placeholder="WHERE predicate (optional)"
          label="Predicate"
          onChange={(v) => set({ predicate: v === '' ? null : v })}
        />
      </FieldRow>
    </>
  );
}
