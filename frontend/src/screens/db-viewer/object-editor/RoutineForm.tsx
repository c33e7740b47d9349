// Functions and procedures: create or replace with arguments, return type, language, volatility,
// strictness and body; or drop by signature.
import { FieldRow, SectionHeader } from '../../../components/FieldRow';
import type { JsonObject } from '../../../ipc';
import { ARG_MODES, ROUTINE_LANGUAGES } from '../../../lib/object-form-rules';
import {
  actionOf,
  CheckRow,
  Choice,
  ChoiceRow,
  FieldProblem,
  ListRow,
  NameRow,
  OperationRow,
  OptionalTextRow,
  RemoveButton,
  SchemaRow,
  SqlRow,
  str,
  strList,
  TextField,
  type FormProps,
} from './form-controls';

const OPERATIONS = [
  { value: 'create_or_replace', label: 'Create / replace' },
  { value: 'drop', label: 'Drop by signature' },
];
const LANGUAGES = ROUTINE_LANGUAGES.map((l) => ({ value: l, label: l }));
const VOLATILITIES = [
  { value: '', label: '(default VOLATILE)' },
  ...['IMMUTABLE', 'STABLE', 'VOLATILE'].map((v) => ({ value: v, label: v })),
];
const MODES = ARG_MODES.map((m) => ({ value: m, label: m }));

const asArgs = (value: JsonObject['args'] | undefined): JsonObject[] =>
  Array.isArray(value)
    ? value.filter((a): a is JsonObject => typeof a === 'object' && a !== null && !Array.isArray(a))
    : [];

export function RoutineForm(props: FormProps) {
  const { kind, params } = props;
  const procedure = kind === 'procedure';
  // A procedure's request says so whatever the row changed.
  const onChange = (next: JsonObject) => props.onChange(procedure ? { ...next, is_procedure: true } : next);
  const action = actionOf(params);
  const op = action.op === 'drop' ? 'drop' : 'create_or_replace';
  const args = asArgs(action.args);
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  const setArg = (i: number, patch: JsonObject) =>
    set({ args: args.map((a, j) => (j === i ? { ...a, ...patch } : a)) });
  const body = str(action.body);

  return (
    <>
      <SchemaRow params={params} schemas={props.schemas} onChange={onChange} />
      <NameRow params={params} onChange={onChange} placeholder={procedure ? 'Procedure name' : 'Function name'} />
      <OperationRow
        params={params}
        onChange={onChange}
        op={op}
        options={OPERATIONS}
        start={(v): JsonObject =>
          v === 'drop'
            ? { op: 'drop', arg_types: [] }
            : { op: 'create_or_replace', args: [], language: 'plpgsql', body: '', strict: false }
        }
      />
      {op === 'create_or_replace' && (
        <>
          <SectionHeader label="Arguments" count={args.length} />
          {args.map((arg, i) => (
            <FieldRow key={i} label={`Argument ${i + 1}`}>
              <div className="kv-oform__arg">
                <Choice
                  label={`Argument ${i + 1} mode`}
                  value={str(arg.mode) || 'in'}
                  options={MODES}
                  onChange={(v) => setArg(i, { mode: v })}
                />
                <span className="kv-muted">#{i + 1}</span>
                <TextField
                  value={str(arg.name)}
                  placeholder="name"
                  label={`Argument ${i + 1} name`}
                  onChange={(v) => setArg(i, { name: v })}
                />
                <span className="kv-muted">:</span>
                <TextField
                  value={str(arg.type)}
                  placeholder="type"
                  label={`Argument ${i + 1} type`}
                  onChange={(v) => setArg(i, { type: v })}
                />
                <RemoveButton
                  label={`Remove argument ${i + 1}`}
                  onClick={() => set({ args: args.filter((_, j) => j !== i) })}
                />
              </div>
              <FieldProblem field={`args.${i}`} />
            </FieldRow>
          ))}
          <div className="kv-oform__add-row">
            <button
              type="button"
              className="kv-oform__add"
              onClick={() => set({ args: [...args, { mode: 'in', name: '', type: '' }] })}
            >
              + Add argument
            </button>
          </div>
          {!procedure && (
            <OptionalTextRow
              label="Return type"
              value={str(action.return_type)}
              placeholder="Return type"
              onChange={(return_type) => set({ return_type })}
            />
          )}
          <ChoiceRow
            label="Language"
            value={str(action.language) || 'plpgsql'}
            options={LANGUAGES}
            onChange={(v) => set({ language: v })}
            field="language"
          />
          <ChoiceRow
            label="Volatility"
            value={str(action.volatility)}
            options={VOLATILITIES}
            onChange={(v) => set({ volatility: v === '' ? null : v })}
          />
          <CheckRow
            label="Strict"
            text="STRICT (RETURNS NULL ON NULL INPUT)"
            checked={action.strict === true}
            onChange={(v) => set({ strict: v })}
          />
          <SqlRow label="Body" field="body" value={body} onChange={(v) => set({ body: v })} height={140} rows={6} />
        </>
      )}
      {op === 'drop' && (
        <ListRow label="Arg types" list={strList(action.arg_types)} onChange={(arg_types) => set({ arg_types })} />
      )}
    </>
  );
}
