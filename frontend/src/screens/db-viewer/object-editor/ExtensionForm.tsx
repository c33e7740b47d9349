// Extensions: install one (chosen from what the server offers, or typed), or move it to another schema.
import { useEffect, useState } from 'react';
import { FieldRow } from '../../../components/FieldRow';
import { getAvailableExtensions } from '../../../ipc';
import type { ExtensionInfo } from '../../../ipc';
import { actionOf, Choice, FieldProblem, SchemaRow, str, TextField, type FormProps } from './form-controls';

const OPERATIONS = [
  { value: 'create', label: 'Install' },
  { value: 'set_schema', label: 'Set schema' },
];

// Asked once per connection; a failure leaves the list empty.
const available = new Map<string, Promise<ExtensionInfo[]>>();

function availableFor(connectionId: string): Promise<ExtensionInfo[]> {
  let pending = available.get(connectionId);
  if (!pending) {
    pending = getAvailableExtensions(connectionId).catch(() => []);
    available.set(connectionId, pending);
  }
  return pending;
}

export function ExtensionForm(props: FormProps) {
  const { connectionId, params, onChange } = props;
  const action = actionOf(params);
  const op = action.op === 'set_schema' ? 'set_schema' : 'create';
  const [list, setList] = useState<ExtensionInfo[]>([]);
  useEffect(() => {
    let alive = true;
    void availableFor(connectionId).then((l) => {
      if (alive) setList(l);
    });
    return () => {
      alive = false;
    };
  }, [connectionId]);
  const set = (patch: typeof action) => onChange({ ...params, action: { ...action, ...patch } });
  return (
    <>
      <SchemaRow {...props} />
      <FieldRow label="Operation">
        <Choice
          label="Operation"
          value={op}
          options={OPERATIONS}
          onChange={(v) =>
            onChange({
              ...params,
              action: v === 'set_schema' ? { op: v, new_schema: '' } : { op: 'create', version: null },
            })
          }
        />
      </FieldRow>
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
          {list.length > 0 && (
            <FieldRow label="Available">
              <div className="kv-oform__available">
                {list.map((e) => (
                  <button
                    key={e.name}
                    type="button"
                    className="kv-oform__link"
                    onClick={() =>
                      onChange({
                        ...params,
                        name: e.name,
                        action: { op: 'create', version: e.version ? e.version : null },
                      })
                    }
                  >
                    {e.name}
                    {e.version ? <span className="kv-muted"> ({e.version})</span> : null}
                  </button>
                ))}
              </div>
            </FieldRow>
          )}
          <FieldRow label="Version">
            <TextField
              value={str(action.version)}
              placeholder="Version (optional)"
              label="Version"
              onChange={(v) => set({ version: v === '' ? null : v })}
            />
          </FieldRow>
        </>
      )}
      {op === 'set_schema' && (
        <FieldRow label="New schema">
          <TextField value={str(action.new_schema)} placeholder="New schema" onChange={(v) => set({ new_schema: v })} />
          <FieldProblem field="new_schema" />
        </FieldRow>
      )}
    </>
  );
}
