// Indexes: table, name, uniqueness, method, columns and an optional predicate.
import { INDEX_METHODS } from '../../../lib/object-form-rules';
import {
  actionOf,
  CheckRow,
  ChoiceRow,
  ColumnsRow,
  NameRow,
  OptionalTextRow,
  SchemaRow,
  str,
  strList,
  TextRow,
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
      <TextRow label="Table" value={table} onChange={(v) => onChange({ ...params, table: v })} field="table" />
      <NameRow params={params} onChange={onChange} placeholder="Index name" />
      <CheckRow label="Unique" text="Unique" checked={action.unique === true} onChange={(v) => set({ unique: v })} />
      <ChoiceRow
        label="Method"
        value={str(action.method)}
        options={METHODS}
        onChange={(v) => set({ method: v })}
        field="method"
      />
      <ColumnsRow
        label="Columns"
        field="columns"
        columns={tableColumns(tables, schema, table)}
        picked={strList(action.columns)}
        onChange={(columns) => set({ columns })}
      />
      <OptionalTextRow
        label="Predicate"
        value={str(action.predicate)}
        placeholder="WHERE predicate (optional)"
        onChange={(predicate) => set({ predicate })}
      />
    </>
  );
}
