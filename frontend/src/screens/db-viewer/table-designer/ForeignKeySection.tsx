// The designer's foreign keys: the list (keys collected for a new table, staged ones, the table's
// own) and the side panel that defines one. A new table carries its keys in the create request; an
// existing table gets each key staged at once, and an edited key is dropped and added anew.
import { useEffect, useMemo, useState } from 'react';
import { SectionHeader } from '../../../components/FieldRow';
import { Select, type SelectOption } from '../../../components/Select';
import { buildObjectDdl, errorText, getSchemaGraph } from '../../../ipc';
import type { ExistingForeignKey, JsonObject, SchemaGraphTable } from '../../../ipc';
import {
  REFERENTIAL_ACTIONS,
  addsForeignKeyTo,
  parseForeignKeyDefinition,
  type ColumnRowState,
  type ParsedForeignKey,
} from '../../../lib/table-designer';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { stagedDescription } from '../object-editor/build-statements';

/** A local column and the type of the column it references. */
export interface TypePair {
  column: string;
  type: string;
}

interface Entry {
  source: 'create' | 'queued' | 'db';
  key: ParsedForeignKey;
  index?: number;
  changeId?: string;
  db?: ExistingForeignKey;
}

export interface ForeignKeySectionProps {
  connectionId: string;
  engine: string;
  schema: string;
  table: string;
  mode: string;
  rows: readonly ColumnRowState[];
  created: readonly JsonObject[];
  dbKeys: readonly ExistingForeignKey[];
  /** undefined: panel closed; null: opened without a column. */
  panelColumn: string | null | undefined;
  editing: ExistingForeignKey | null;
  onOpenPanel: (column: string | null, editing?: ExistingForeignKey) => void;
  onClosePanel: () => void;
  onRemoveCreated: (index: number) => void;
  onStaged: (pairs: TypePair[], key?: JsonObject) => void;
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function fromRecord(r: JsonObject): ParsedForeignKey {
  return {
    columns: strings(r.columns),
    refSchema: typeof r.ref_schema === 'string' ? r.ref_schema : '',
    refTable: typeof r.ref_table === 'string' ? r.ref_table : '',
    refColumns: strings(r.ref_columns),
    ...(typeof r.on_delete === 'string' ? { onDelete: r.on_delete } : {}),
    ...(typeof r.on_update === 'string' ? { onUpdate: r.on_update } : {}),
  };
}

export function ForeignKeySection(props: ForeignKeySectionProps) {
  const { connectionId, engine, schema, table, mode, created, dbKeys } = props;
  const queue = usePendingChangesStore((s) => s.changesQueue);
  const removeChange = usePendingChangesStore((s) => s.removeChange);
  // SQLite cannot add or drop a key of an existing table by ALTER TABLE.
  const editable = !(engine === 'sqlite' && mode === 'edit');

  const entries: Entry[] = useMemo(() => {
    const out: Entry[] = created.map((r, index) => ({ source: 'create', key: fromRecord(r), index }));
    // A committed key is one of the table's own now, listed once from there.
    for (const c of queue) {
      if (c.type !== 'ddl' || c.status !== 'pending' || !addsForeignKeyTo(c.sql, schema, table)) continue;
      const key = parseForeignKeyDefinition(c.sql);
      if (key) out.push({ source: 'queued', key, changeId: c.id });
    }
    const seen = new Set<string>();
    for (const k of dbKeys) {
      if (seen.has(k.name)) continue;
      seen.add(k.name);
      const key = parseForeignKeyDefinition(k.definition);
      if (key) out.push({ source: 'db', key: { ...key, refSchema: k.ref_schema, refTable: k.ref_table }, db: k });
    }
    return out;
  }, [created, queue, dbKeys, schema, table]);

  const remove = async (e: Entry) => {
    if (e.source === 'create' && e.index !== undefined) props.onRemoveCreated(e.index);
    else if (e.source === 'queued' && e.changeId) removeChange(e.changeId);
    else if (e.db) {
      try {
        const statements = await buildObjectDdl(connectionId, 'constraint', {
          schema,
          table,
          name: e.db.name,
          action: { op: 'drop' },
        });
        for (const sql of statements)
          usePendingChangesStore
            .getState()
            .addChange({ type: 'ddl', sql, schema, table, description: `Drop FK ${e.db.name}` });
      } catch {
        // A drop that cannot be built stages nothing.
      }
    }
  };
  const edit = (e: Entry) => {
    const first = e.key.columns[0] ?? null;
    if (e.source === 'create' && e.index !== undefined) props.onRemoveCreated(e.index);
    else if (e.source === 'queued' && e.changeId) removeChange(e.changeId);
    props.onOpenPanel(first, e.source === 'db' ? e.db : undefined);
  };

  return (
    <>
      <SectionHeader
        label="Foreign keys"
        action={
          editable && (
            <button type="button" className="kv-oform__link" onClick={() => props.onOpenPanel(null)}>
              Add FK
            </button>
          )
        }
      />
      <div className="kv-tdesigner__fks" role="list" aria-label="Foreign keys">
        {entries.length === 0 && <p className="kv-oform__note">No foreign keys listed.</p>}
        {entries.map((e, i) => {
          const target = `${e.key.refSchema}.${e.key.refTable}`;
          const actions = [e.key.onDelete, e.key.onUpdate].filter(Boolean).map((a) => ` · ${a}`);
          return (
            <div key={i} className="kv-tdesigner__fk-entry" role="listitem">
              <div>
                Foreign key relation to: <strong>{target}</strong>
              </div>
              <div className="kv-muted">
                {`${table}.${e.key.columns.join(', ')} → ${e.key.refTable}.${e.key.refColumns.join(', ')}${actions.join('')}`}
              </div>
              {editable && (
                <div className="kv-tdesigner__fk-buttons">
                  <button type="button" aria-label={`Edit FK ${target}`} onClick={() => edit(e)}>
                    Edit
                  </button>
                  <button type="button" aria-label={`Remove FK ${target}`} onClick={() => void remove(e)}>
                    Remove
                  </button>
                </div>
              )}
            </div>
          );
        })}
      </div>
      {props.panelColumn !== undefined && (
        <ForeignKeyPanel
          key={`${props.panelColumn ?? ''}:${props.editing?.name ?? ''}`}
          connectionId={connectionId}
          engine={engine}
          schema={schema}
          table={table}
          firstColumn={props.panelColumn}
          rows={props.rows}
          mode={mode}
          editing={props.editing}
          onClose={props.onClosePanel}
          onStaged={(pairs, key) => {
            props.onStaged(pairs, key);
            props.onClosePanel();
          }}
        />
      )}
    </>
  );
}

interface Pair {
  local: string;
  ref: string;
}

const asOptions = (values: readonly string[]): SelectOption[] => values.map((v) => ({ value: v, label: v }));
const ACTION_OPTIONS = asOptions(REFERENTIAL_ACTIONS);

/** A drop-down under its label; `name` names it for assistive technology when the label is long. */
function LabelledSelect({
  label,
  name = label,
  ...select
}: {
  label: string;
  name?: string;
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
}) {
  return (
    <label className="kv-tdesigner__label">
      {label}
      <Select label={name} {...select} />
    </label>
  );
}

function ForeignKeyPanel(props: {
  connectionId: string;
  engine: string;
  schema: string;
  table: string;
  firstColumn: string | null;
  rows: readonly ColumnRowState[];
  mode: string;
  editing: ExistingForeignKey | null;
  onClose: () => void;
  onStaged: (pairs: TypePair[], key?: JsonObject) => void;
}) {
  const { connectionId, engine, table, rows, mode } = props;
  const sqlite = engine === 'sqlite';
  const viewerSchemas = useViewerTreeStore((s) => s.schemas);
  const schemaChoices = sqlite
    ? ['main']
    : [...new Set([props.schema, ...viewerSchemas].filter((s) => s !== ''))].sort();
  const [refSchema, setRefSchema] = useState(sqlite ? 'main' : props.schema || (schemaChoices[0] ?? ''));
  const [tables, setTables] = useState<SchemaGraphTable[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [refTable, setRefTable] = useState('');
  const [pairs, setPairs] = useState<Pair[]>([{ local: props.firstColumn ?? '', ref: '' }]);
  const [onUpdate, setOnUpdate] = useState('NO ACTION');
  const [onDelete, setOnDelete] = useState('NO ACTION');
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);

  // The tables of the schema chosen here, which starts at the designer's.
  useEffect(() => {
    let live = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setTables(null);
    getSchemaGraph(connectionId, refSchema).then(
      (g) => {
        if (!live) return;
        setTables(g.tables.filter((t) => t.table_type !== 'VIEW').sort((a, b) => a.name.localeCompare(b.name)));
        setLoadError(null);
      },
      (reason) => {
        if (!live) return;
        setTables([]);
        setLoadError(errorText(reason));
      },
    );
    return () => {
      live = false;
    };
  }, [connectionId, refSchema]);

  const chosen = tables?.find((t) => t.name === refTable) ?? tables?.[0];
  const refColumns = useMemo(
    () =>
      [...(chosen?.columns ?? [])].sort((a, b) =>
        a.is_pk === b.is_pk ? a.name.localeCompare(b.name) : a.is_pk ? -1 : 1,
      ),
    [chosen],
  );
  const localNames = rows.map((r) => r.name);
  // A key usually points from a plain column: the table's own key is no default to offer.
  const defaultLocal = rows.find((r) => !r.is_pk)?.name ?? localNames[0] ?? '';
  const effective = pairs.map((p) => ({
    local: localNames.includes(p.local) ? p.local : defaultLocal,
    ref: refColumns.some((c) => c.name === p.ref) ? p.ref : (refColumns[0]?.name ?? ''),
  }));
  const typeOf = (local: string) => {
    const r = rows.find((x) => x.name === local);
    return r ? `${r.type}${r.params ? `(${r.params})` : ''}` : '';
  };
  const refTypeOf = (ref: string) => refColumns.find((c) => c.name === ref)?.data_type ?? '';
  // An existing column keeps its type, so it must already match what it references.
  const mismatch =
    mode === 'edit'
      ? effective.find((p) => {
          const a = typeOf(p.local).trim().toLowerCase();
          const b = refTypeOf(p.ref).trim().toLowerCase();
          return a !== '' && b !== '' && a !== b;
        })
      : undefined;
  const retyped =
    mode === 'create'
      ? effective.filter((p) => {
          const a = typeOf(p.local).trim().toLowerCase();
          const b = refTypeOf(p.ref).trim().toLowerCase();
          return b !== '' && a !== b;
        })
      : [];
  const blankName = table.trim() === '';
  const disabled =
    working || blankName || effective.length === 0 || effective.some((p) => !p.local || !p.ref) || !chosen;

  const add = async () => {
    if (!chosen) return;
    if (mismatch) {
      setError(`Column ${mismatch.local} is ${typeOf(mismatch.local)}; ${mismatch.ref} is ${refTypeOf(mismatch.ref)}`);
      return;
    }
    const columns = effective.map((p) => p.local);
    const refCols = effective.map((p) => p.ref);
    const typePairs = effective.map((p) => ({ column: p.local, type: refTypeOf(p.ref) }));
    const keySchema = chosen.schema || refSchema;
    // One reference for both the staged key and the constraint request built from it.
    const reference: JsonObject = {
      columns,
      ref_schema: keySchema,
      ref_table: chosen.name,
      ref_columns: refCols,
      on_delete: onDelete,
      on_update: onUpdate,
    };
    const key: JsonObject = { ...reference, deferrable: false, initially_deferred: false };
    if (mode === 'create') {
      props.onStaged(typePairs, key);
      return;
    }
    setWorking(true);
    setError(null);
    try {
      const { addChange } = usePendingChangesStore.getState();
      // Editing an existing key replaces it: its drop first, then the new key.
      const drops = props.editing
        ? await buildObjectDdl(connectionId, 'constraint', {
            schema: props.schema,
            table,
            name: props.editing.name,
            action: { op: 'drop' },
          })
        : [];
      const adds = await buildObjectDdl(connectionId, 'constraint', {
        schema: props.schema,
        table,
        name: '',
        action: { op: 'foreign_key', ...reference },
      });
      for (const sql of drops)
        addChange({ type: 'ddl', sql, schema: props.schema, table, description: `Drop FK ${props.editing?.name}` });
      const description = `Add FK ${columns.join(', ')} → ${keySchema}.${chosen.name}`;
      adds.forEach((sql, i) =>
        addChange({
          type: 'ddl',
          sql,
          schema: props.schema,
          table,
          description: stagedDescription(description, i, adds.length),
        }),
      );
      props.onStaged(typePairs);
    } catch (reason) {
      setError(errorText(reason));
      setWorking(false);
    }
  };

  const setPair = (i: number, patch: Partial<Pair>) =>
    setPairs(effective.map((p, j) => (j === i ? { ...p, ...patch } : p)));
  const localOptions = rows.map((r) => ({ value: r.name, label: `${r.name} (${typeOf(r.name)})` }));
  const refOptions = refColumns.map((c) => ({
    value: c.name,
    label: `${c.name} (${c.data_type})${c.is_pk ? ' (PK)' : ''}`,
  }));

  return (
    <aside className="kv-tdesigner__panel" role="dialog" aria-label="Foreign key">
      <div className="kv-tdesigner__panel-head">
        <strong>Foreign key</strong>
        <button type="button" aria-label="Close" onClick={props.onClose}>
          ✕
        </button>
      </div>
      {blankName && (
        <p className="kv-tdesigner__warn">Enter a table name in the form first — a foreign key needs a named table.</p>
      )}
      <LabelledSelect
        label="Select a Schema"
        value={refSchema}
        options={asOptions(schemaChoices)}
        onChange={setRefSchema}
      />
      {tables === null ? (
        <p className="kv-oform__note">Loading schema graph…</p>
      ) : tables.length === 0 ? (
        <p className="kv-oform__note">No tables available for foreign key reference.</p>
      ) : (
        <>
          <LabelledSelect
            label="Select a Table to reference to"
            value={chosen?.name ?? ''}
            options={asOptions(tables.map((t) => t.name))}
            onChange={setRefTable}
          />
          <p className="kv-tdesigner__label">{`Select columns from ${props.schema}.${table || 'unnamed table'} to reference to`}</p>
          {effective.map((p, i) => (
            <div key={i} className="kv-tdesigner__pair">
              <Select
                label={`Local column ${i + 1}`}
                value={p.local}
                options={localOptions}
                onChange={(local) => setPair(i, { local })}
              />
              <Select
                label={`Referenced column ${i + 1}`}
                value={p.ref}
                options={refOptions}
                onChange={(ref) => setPair(i, { ref })}
              />
              {effective.length > 1 && (
                <button
                  type="button"
                  aria-label={`Remove pair ${i + 1}`}
                  onClick={() => setPairs(effective.filter((_, j) => j !== i))}
                >
                  ✕
                </button>
              )}
            </div>
          ))}
          <button
            type="button"
            className="kv-oform__link"
            onClick={() => setPairs([...effective, { local: localNames[0] ?? '', ref: refColumns[0]?.name ?? '' }])}
          >
            Add another column
          </button>
          {/* Only a new table's columns take the referenced type, and only where it differs. */}
          {retyped.length > 0 && <p className="kv-tdesigner__label">Types will be updated</p>}
          {retyped.map((p, i) => (
            <div key={i} className="kv-muted">{`${typeOf(p.local) || '?'} → ${refTypeOf(p.ref) || '?'}`}</div>
          ))}
        </>
      )}
      <LabelledSelect
        label="Action if referenced row is updated"
        name="On update"
        value={onUpdate}
        options={ACTION_OPTIONS}
        onChange={setOnUpdate}
      />
      <LabelledSelect
        label="Action if referenced row is removed"
        name="On delete"
        value={onDelete}
        options={ACTION_OPTIONS}
        onChange={setOnDelete}
      />
      {(error ?? loadError) && (
        <p className="kv-oeditor__error" role="alert">
          {error ?? loadError}
        </p>
      )}
      <div className="kv-tdesigner__panel-foot">
        <button type="button" onClick={props.onClose}>
          Cancel
        </button>
        <button type="button" className="kv-oeditor__stage" disabled={disabled} onClick={() => void add()}>
          Add FK
        </button>
      </div>
    </aside>
  );
}
