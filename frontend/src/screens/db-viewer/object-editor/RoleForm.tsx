// The role form: attributes, password, expiry and memberships, with a bar of its own (Visual/SQL and
// a "Stage" that keeps the tab open). The password reaches the preview and the queue only as a
// verifier, and is shown masked there.
import { useEffect, useState } from 'react';
import { FieldRow, SectionHeader } from '../../../components/FieldRow';
import { PasswordInput } from '../../../components/PasswordInput';
import { buildObjectDdl, errorText, getRoles, type JsonObject } from '../../../ipc';
import { maskPasswords } from '../../../lib/pending-change-text';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { StageButton, ViewSwitch, type EditorView } from './EditorBar';
import { actionOf, Check, NameRow, str, strList, TextField, type FormProps } from './form-controls';
import { usePreview } from './use-preview';
import './role-form.css';

const OPTIONS: [string, string][] = [
  ['login', 'LOGIN'],
  ['superuser', 'SUPERUSER'],
  ['createdb', 'CREATEDB'],
  ['createrole', 'CREATEROLE'],
  ['inherit', 'INHERIT'],
  ['replication', 'REPLICATION'],
  ['bypassrls', 'BYPASSRLS'],
];

// The roles offered as memberships, asked once per connection; a failure offers none.
const roleNames = new Map<string, Promise<string[]>>();
function namesOf(connectionId: string): Promise<string[]> {
  let names = roleNames.get(connectionId);
  if (!names) {
    names = getRoles(connectionId).then(
      (roles) => (Array.isArray(roles) ? roles.map((r) => String(r.name)) : []),
      () => [],
    );
    roleNames.set(connectionId, names);
  }
  return names;
}

/** The date-and-time field's text for a stored expiry ("2031-02-03 04:05:06+00"); "" for none. */
export function expiryInputText(value: string): string {
  const m = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2})/.exec(value);
  return m ? `${m[1]}T${m[2]}` : '';
}

export function RoleForm({ connectionId, mode, params, onChange }: FormProps) {
  const [view, setView] = useState<EditorView>('visual');
  const [staging, setStaging] = useState(false);
  const [others, setOthers] = useState<string[]>([]);

  const action = actionOf(params);
  const name = str(params.name);
  const members = strList(action.members);
  const setAction = (patch: JsonObject) => onChange({ ...params, action: { ...action, ...patch } });

  useEffect(() => {
    let live = true;
    void namesOf(connectionId).then((names) => {
      if (live) setOthers(names);
    });
    return () => {
      live = false;
    };
  }, [connectionId]);

  const { preview, error, setError } = usePreview(
    () => buildObjectDdl(connectionId, 'role', params).then((statements) => statements.join('\n;\n')),
    [connectionId, params],
  );

  const stage = async () => {
    setStaging(true);
    try {
      const statements = await buildObjectDdl(connectionId, 'role', params);
      const description = `${mode === 'edit' ? 'Edit' : 'Create'} role ${name}`;
      const { addChange } = usePendingChangesStore.getState();
      for (const sql of statements) addChange({ type: 'ddl', sql, description });
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setStaging(false);
    }
  };

  const offered = others.filter((n) => n !== name);
  const limit = typeof action.connection_limit === 'number' ? action.connection_limit : -1;

  return (
    <div className="kv-role-form" data-testid="role-form">
      <div className="kv-role-form__bar">
        <span className="kv-role-form__title">{`${mode.toUpperCase()} ROLE`}</span>
        <ViewSwitch label="Role view" view={view} onView={setView} />
        <StageButton disabled={error !== null || staging || name.trim() === ''} onStage={() => void stage()} />
      </div>
      {view === 'sql' ? (
        <pre className="kv-role-form__sql" aria-label="Role statements">
          {maskPasswords(preview)}
        </pre>
      ) : (
        <>
          <NameRow params={params} onChange={onChange} placeholder="Role name" />
          <SectionHeader label="Options" />
          <div className="kv-role-form__options">
            {OPTIONS.map(([key, word]) => (
              <Check key={key} label={word} checked={action[key] === true} onChange={(v) => setAction({ [key]: v })} />
            ))}
          </div>
          <FieldRow label="Connection limit">
            <TextField
              type="number"
              label="Connection limit"
              placeholder="-1 for unlimited"
              value={String(limit)}
              onChange={(text) => {
                const n = Number.parseInt(text, 10);
                setAction({ connection_limit: Number.isNaN(n) ? -1 : n });
              }}
            />
          </FieldRow>
          <FieldRow label="Valid until">
            <TextField
              type="datetime-local"
              label="Valid until"
              placeholder="Valid until"
              value={expiryInputText(str(action.valid_until))}
              onChange={(text) => setAction({ valid_until: text })}
            />
          </FieldRow>
          <FieldRow label="Password">
            <PasswordInput
              className="kv-oform__input"
              aria-label="Password"
              autoComplete="new-password"
              placeholder={mode === 'edit' ? 'leave blank to keep current password' : 'Password'}
              value={str(action.password)}
              onChange={(text) => setAction({ password: text })}
            />
          </FieldRow>
          <SectionHeader label="Member of" count={members.length} />
          {offered.length === 0 ? (
            <p className="kv-oform__note">No other roles available.</p>
          ) : (
            <div className="kv-role-form__members" role="group" aria-label="Member of">
              {offered.map((n) => (
                <Check
                  key={n}
                  label={n}
                  checked={members.includes(n)}
                  onChange={(on) =>
                    setAction({ members: on ? [...members.filter((m) => m !== n), n] : members.filter((m) => m !== n) })
                  }
                />
              ))}
            </div>
          )}
        </>
      )}
      {error !== null && (
        <div className="kv-oeditor__error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}
