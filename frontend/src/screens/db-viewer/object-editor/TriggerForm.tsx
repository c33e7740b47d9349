// Triggers: create on a table (timing, events, orientation, function, arguments, WHEN), or
// enable and disable one.
import { useEffect, useState } from 'react';
import { FieldRow } from '../../../components/FieldRow';
import { getFunctions } from '../../../ipc';
import type { FunctionInfo } from '../../../ipc';
import { TRIGGER_EVENTS, TRIGGER_TIMINGS } from '../../../lib/object-form-rules';
import {
  actionOf,
  Choice,
  FieldProblem,
  ListTextField,
  NameRow,
  SchemaRow,
  str,
  strList,
  TextField,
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

  const table = (
    <FieldRow label="Table">
      <TextField value={str(action.table)} placeholder="Table" onChange={(v) => set({ table: v })} />
      <FieldProblem field="table" />
    </FieldRow>
  );

  return (
    <>
      <SchemaRow {...props} />
      <NameRow params={params} onChange={onChange} placeholder="Trigger name" />
      <FieldRow label="Operation">
        <Choice
          label="Operation"
          value={op}
          options={OPERATIONS}
          onChange={(v) =>
            onChange({
              ...params,
              action:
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
                  : { op: v, table: '' },
            })
          }
        />
      </FieldRow>
      {table}
      {op === 'create' && (
        <>
          <FieldRow label="Timing">
            <Choice label="Timing" value={str(action.timing)} options={TIMINGS} onChange={(v) => set({ timing: v })} />
            <FieldProblem field="timing" />
          </FieldRow>
          <FieldRow label="Events">
            <div className="kv-oform__toggles" role="group" aria-label="Events">
              {TRIGGER_EVENTS.map((e) => {
                const on = events.includes(e);
                return (
                  <button
                    key={e}
                    type="button"
                    className={`kv-oform__toggle${on ? ' kv-oform__toggle--on' : ''}`}
                    aria-pressed={on}
                    onClick={() => set({ events: on ? events.filter((x) => x !== e) : [...events, e] })}
                  >
                    {e}
                  </button>
                );
              })}
            </div>
            <FieldProblem field="events" />
          </FieldRow>
          <FieldRow label="Orientation">
            <Choice
              label="Orientation"
              value={str(action.orientation) || 'ROW'}
              options={ORIENTATIONS}
              onChange={(v) => set({ orientation: v })}
            />
          </FieldRow>
          <FieldRow label="Function">
            <Choice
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
            />
            <FieldProblem field="function_name" />
          </FieldRow>
          <FieldRow label="Function args">
            <ListTextField
              list={strList(action.function_args)}
              placeholder="Function args (comma-separated)"
              label="Function args"
              onChange={(function_args) => set({ function_args })}
            />
          </FieldRow>
          <FieldRow label="When">
            <TextField
              value={str(action.when)}
              placeholder="WHEN (optional)"
              label="When"
              onChange={(v) => set({ when: v === '' ? null : v })}
            />
          </FieldRow>
        </>
      )}
    </>
  );
}
