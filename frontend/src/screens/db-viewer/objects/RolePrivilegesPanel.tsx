// The privileges one role holds, grouped by object class, and a small form that stages GRANT and
// REVOKE statements into the pending-changes queue.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../components/Button';
import { Select } from '../../../components/Select';
import { TextInput } from '../../../components/TextInput';
import { buildObjectDdl, getRolePrivileges, type JsonObject } from '../../../ipc';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { FieldRow, SectionHeader } from '../../../components/FieldRow';
import './roles.css';

export type PrivilegeClass = 'table' | 'sequence' | 'routine' | 'schema' | 'database';

export const PRIVILEGE_CLASS_LABELS: [PrivilegeClass, string][] = [
  ['table', 'Table'],
  ['sequence', 'Sequence'],
  ['routine', 'Routine'],
  ['schema', 'Schema'],
  ['database', 'Database'],
];

export const PRIVILEGES_BY_CLASS: Record<PrivilegeClass, string[]> = {
  table: ['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER'],
  sequence: ['USAGE', 'SELECT', 'UPDATE'],
  routine: ['EXECUTE'],
  schema: ['USAGE', 'CREATE'],
  database: ['CONNECT', 'CREATE', 'TEMP'],
};

/** A group shows this many entries until it is expanded. */
const COLLAPSED_ROWS = 5;

interface Entry {
  objectClass: string;
  schema: string | null;
  name: string;
  privileges: string[];
}

function toEntry(value: unknown): Entry | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as JsonObject;
  return {
    objectClass: typeof v.object_class === 'string' ? v.object_class : '',
    schema: typeof v.schema === 'string' ? v.schema : null,
    name: typeof v.name === 'string' ? v.name : '',
    privileges: Array.isArray(v.privileges) ? v.privileges.filter((p): p is string => typeof p === 'string') : [],
  };
}

const classLabel = (key: string) => PRIVILEGE_CLASS_LABELS.find(([k]) => k === key)?.[1] ?? key;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function RolePrivilegesPanel({ connectionId, role }: { connectionId: string; role: string }) {
  const [privileges, setPrivileges] = useState<Entry[]>([]);
  const [objectClass, setObjectClass] = useState<PrivilegeClass>('table');
  const [schema, setSchema] = useState('');
  const [objectName, setObjectName] = useState('');
  const [selected, setSelected] = useState<string[]>([]);
  const [grantOption, setGrantOption] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<Record<string, boolean>>({});
  const addChange = usePendingChangesStore((s) => s.addChange);
  // Only the newest load may answer: a late one for another role or a closed panel is dropped.
  const loadSeq = useRef(0);
  // A commit (a grant staged here, or elsewhere) changes what the role holds: read it again.
  const dataVersion = useQueryTabsStore((s) => s.dataVersion);

  useEffect(() => {
    const seq = ++loadSeq.current;
    // The panel shows the load as busy before it asks the backend.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setLoading(true);
    setError(null);
    getRolePrivileges(connectionId, role).then(
      (answer) => {
        if (seq !== loadSeq.current) return;
        setPrivileges(Array.isArray(answer) ? answer.map(toEntry).filter((e): e is Entry => e !== null) : []);
        setLoading(false);
      },
      (e: unknown) => {
        if (seq !== loadSeq.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
    return () => {
      loadSeq.current += 1;
    };
  }, [connectionId, role, dataVersion]);

  const groups: { key: string; entries: Entry[] }[] = [];
  for (const entry of privileges) {
    const group = groups.find((g) => g.key === entry.objectClass);
    if (group) group.entries.push(entry);
    else groups.push({ key: entry.objectClass, entries: [entry] });
  }

  const toggle = (word: string, on: boolean) =>
    setSelected((s) => (on ? [...s.filter((w) => w !== word), word] : s.filter((w) => w !== word)));

  const stage = async (op: 'grant' | 'revoke') => {
    setError(null);
    const words = selected;
    try {
      const answer: unknown = await buildObjectDdl(connectionId, 'role', {
        schema: '',
        name: '',
        action: {
          op,
          object_class: objectClass,
          object_schema: schema === '' ? null : schema,
          object_name: objectName,
          privileges: words,
          grantee: role,
          grant_option: grantOption,
        },
      });
      const statements = Array.isArray(answer) ? answer.map(String) : [String(answer)];
      const description = `${op.toUpperCase()} ${words.join(',')} on ${objectClass} ${schema ? `${schema}.` : ''}${objectName} to ${role}`;
      for (const sql of statements) addChange({ type: 'ddl', sql, description });
      setSelected([]);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const canStage = selected.length > 0 && objectName.trim() !== '';

  return (
    <div className="kv-role-privs">
      <SectionHeader label="Current privileges" count={privileges.length} />
      {loading && <p className="kv-detail__empty">Loading...</p>}
      {!loading && privileges.length === 0 && <p className="kv-detail__empty">No privileges found for this role.</p>}
      {groups.map(({ key, entries }) => {
        const label = classLabel(key);
        const long = entries.length > COLLAPSED_ROWS;
        const open = expanded[key] === true;
        const shown = long && !open ? entries.slice(0, COLLAPSED_ROWS) : entries;
        return (
          <section key={key} className="kv-role-privs__group">
            <button
              type="button"
              className="kv-role-privs__toggle"
              aria-label={`Toggle ${label} privileges`}
              aria-expanded={long ? open : undefined}
              onClick={() => setExpanded((x) => ({ ...x, [key]: !open }))}
            >
              <span>{label}</span>
              <span className="kv-role-privs__count">
                {entries.length}
                {long && (
                  <span className={`kv-role-privs__chevron${open ? ' kv-role-privs__chevron--up' : ''}`} aria-hidden>
                    ▾
                  </span>
                )}
              </span>
            </button>
            <ul className="kv-role-privs__list">
              {shown.map((e, i) => (
                <li
                  key={`${e.schema ?? ''}.${e.name}.${i}`}
                  className={`kv-role-privs__entry${long && !open && i === COLLAPSED_ROWS - 1 ? ' kv-role-privs__entry--fade' : ''}`}
                >
                  <span className="kv-accent kv-mono">{e.schema !== null ? `${e.schema}.${e.name}` : e.name}</span>
                  <span className="kv-muted">{e.privileges.join(', ')}</span>
                </li>
              ))}
            </ul>
            {long && !open && (
              <button
                type="button"
                className="kv-role-privs__more"
                onClick={() => setExpanded((x) => ({ ...x, [key]: true }))}
              >
                Show {entries.length - COLLAPSED_ROWS} more
              </button>
            )}
          </section>
        );
      })}

      <SectionHeader label="Edit privileges" />
      <FieldRow label="Object class">
        <Select
          label="Object class"
          value={objectClass}
          options={PRIVILEGE_CLASS_LABELS.map(([value, label]) => ({ value, label }))}
          onChange={(v) => {
            setObjectClass(v as PrivilegeClass);
            setSelected([]);
          }}
        />
      </FieldRow>
      <FieldRow label="Schema">
        <TextInput value={schema} onChange={setSchema} placeholder="Schema" aria-label="Schema" />
      </FieldRow>
      <FieldRow label="Object name">
        <TextInput value={objectName} onChange={setObjectName} placeholder="Object name" aria-label="Object name" />
      </FieldRow>
      <FieldRow label="Privileges">
        <span className="kv-role-privs__words">
          {PRIVILEGES_BY_CLASS[objectClass].map((word) => (
            <label key={word} className="kv-role-privs__word">
              <input
                type="checkbox"
                checked={selected.includes(word)}
                onChange={(e) => toggle(word, e.target.checked)}
              />
              {word}
            </label>
          ))}
        </span>
      </FieldRow>
      <FieldRow label="Grant option">
        <label className="kv-role-privs__word">
          <input type="checkbox" checked={grantOption} onChange={(e) => setGrantOption(e.target.checked)} />
          WITH GRANT OPTION
        </label>
      </FieldRow>
      <div className="kv-role-privs__actions">
        <Button disabled={!canStage} onClick={() => void stage('grant')}>
          Grant
        </Button>
        <Button variant="secondary" disabled={!canStage} onClick={() => void stage('revoke')}>
          Revoke
        </Button>
      </div>
      {error !== null && (
        <p className="kv-role-privs__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
