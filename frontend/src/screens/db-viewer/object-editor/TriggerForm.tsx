// Triggers: create on a table (timing, events, orientation, function, arguments, WHEN), or
// enable and disable one.
import { useEffect, useState } from 'react';
import { FieldRow } from '../../../components/FieldRow';
import { getFunctions } from '../../../ipc';
import type { FunctionInfo, JsonObject } from '../../../ipc';
import { TRIGGER_EVENTS, TRIGGER_TIMINGS } from '../../../lib/object-form-rules';
import {
  actionOf,
  ChoiceRow,
  FieldProblem,
  ListRow,
  NameRow,
  OperationRow,
  OptionalTextRow,
  SchemaRow,
  str,
  strList,
  TextRow,
  Toggles,
  type FormProps,
} from './form-controls';

const OPERATIONS = [
  { value: 'create', label: 'Create' },
  { value: 'enable', label: 'Enable' },
  { value: 'disable', label: 'Disable' },
];
const TIMINGS = TRIGGER_TIMINGS.map((t) => ({ value: t, label: t }));
const ORIENTATIONS = [
  { value: 'ROW', label: 'FOR EACH ROW' },
  { value: 'STATEMENT', label: 'FOR EACH STATEMENT' },
];

/** The schema's trigger functions; asked again when the schema changes, none on failure. */
function useTriggerFunctions(connectionId: string, schema: string): FunctionInfo[] {
  const [answer, setAnswer] = useState<{ schema: string; list: FunctionInfo[] }>({ schema: '', list: [] });
  useEffect(() => {
    let alive = true;
    getFunctions(connectionId, schema === '' ? undefined : schema).then(
      (list) => {
        if (alive) setAnswer({ schema, list: list.filter((f) => f.return_type === 'trigger') });
      },
      () => {
        if (alive) setAnswer({ schema, list: [] });
      },
    );
    return () => {
      alive = false;
    };
  }, [connectionId, schema]);
  return answer.schema === schema ? answer.list : [];
}

export function TriggerForm(props: FormProps) {
  const { connectionId, params, onChange } = props;
  const action = actionOf(params);
  const op = action.op === 'enable' || action.op === 'disable' ? action.op : 'create';
  const schema = str(params.schema);
  const functions = useTriggerFunctions(connectionId, schema);
  const events = strList(action.events);
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  const functionName = str(action.function_name);

  return (
    <>
      <SchemaRow {...props} />
      <NameRow params={params} onChange={onChange} placeholder="Trigger name" />
      <OperationRow
        params={params}
        onChange={onChange}
        op={op}
        options={OPERATIONS}
        start={(v): JsonObject =>
          v === 'create'
            ? {
                op: 'create',
                table: '',
                timing: 'BEFORE',
                events: [],
                orientation: 'ROW',
                function_schema: schema,
                function_name: '',
                function_args: [],
              }
            : { op: v, table: '' }
        }
      />
      <TextRow label="Table" value={str(action.table)} onChange={(v) => set({ table: v })} field="table" />
      {op === 'create' && (
        <>
          <ChoiceRow
            label="Timing"
            value={str(action.timing)}
            options={TIMINGS}
            onChange={(v) => set({ timing: v })}
            field="timing"
          />
          <FieldRow label="Events">
            <Toggles label="Events" items={TRIGGER_EVENTS} picked={events} onChange={(next) => set({ events: next })} />
            <FieldProblem field="events" />
          </FieldRow>
          <ChoiceRow
            label="Orientation"
            value={str(action.orientation) || 'ROW'}
            options={ORIENTATIONS}
            onChange={(v) => set({ orientation: v })}
          />
          <ChoiceRow
            label="Function"
            value={functionName}
            onChange={(v) =>
              set({ function_name: v, function_schema: functions.find((f) => f.name === v)?.schema ?? schema })
            }
            options={[
              { value: '', label: '(trigger function)' },
              ...functions.map((f) => ({ value: f.name, label: f.name })),
              // The function the trigger calls, also while the list loads or lives in another schema.
              ...(functionName !== '' && !functions.some((f) => f.name === functionName)
                ? [{ value: functionName, label: `${str(action.function_schema)}.${functionName}` }]
                : []),
            ]}
            field="function_name"
          />
          <ListRow
            label="Function args"
            list={strList(action.function_args)}
            onChange={(function_args) => set({ function_args })}
          />
          <OptionalTextRow
            label="When"
            value={str(action.when)}
            placeholder="WHEN (optional)"
            onChange={(when) => set({ when })}
          />
        </>
      )}
    </>
  );
}
