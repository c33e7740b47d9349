// The table designer inside a form tab of kind "table": the column grid with drag-to-reorder,
// the storage options, the foreign keys, the DDL preview and staging. It never runs anything: an
// edit is staged as "ddl" changes, a reorder (and any SQLite change ALTER cannot make) as one
// "rebuild_table" change.
import { useEffect, useMemo, useRef, useState } from 'react';
import { FieldRow, SectionHeader } from '../../../components/FieldRow';
import { SqlEditorField } from '../../../components/editor/SqlEditorField';
import {
  buildObjectDdl,
  buildRebuildScript,
  errorText,
  getTableForeignKeys,
  getTableRebuildReadiness,
  getTablespaces,
} from '../../../ipc';
import type { ExistingForeignKey, JsonObject, TableOptions } from '../../../ipc';
import { capabilitiesFor } from '../../../lib/capabilities';
import { buildTableRequest, toRequestColumn } from '../../../lib/object-requests';
import {
  columnProblems,
  columnTypesFor,
  isIntegerLike,
  isReorderOnly,
  keepsLoadedColumns,
  movesColumns,
  moveItem,
  newColumnRow,
  rowKey,
  sameColumns,
  typeFamily,
  type ColumnRowState,
} from '../../../lib/table-designer';
import { useConnectionsStore } from '../../../stores/connections-store';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useQueryTabsStore, type ViewerTab } from '../../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { stagedDescription } from '../object-editor/build-statements';
import { EditorBar, type EditorView } from '../object-editor/EditorBar';
import { usePreview } from '../object-editor/use-preview';
import { ForeignKeySection, type TypePair } from './ForeignKeySection';
import { loadDesignerColumns } from './load-columns';
import './table-designer.css';

export interface TableDesignerProps {
  connectionId: string;
  tab: ViewerTab;
}

const CHANGED = 'Table changed since you opened it — re-open to see current state';
const MOVE_CONFLICT =
  'A new column order cannot be staged together with renamed or removed columns or new foreign keys: stage the order on its own';

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const rowsOf = (v: unknown): ColumnRowState[] => (Array.isArray(v) ? (v as ColumnRowState[]) : []);
const keysOf = (v: unknown): JsonObject[] => (Array.isArray(v) ? (v as JsonObject[]) : []);
const optionsStart = (v: unknown): TableOptions | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as unknown as TableOptions) : null;

export function TableDesigner({ connectionId, tab }: TableDesignerProps) {
  const engine = useConnectionsStore((s) => s.connections.find((c) => c.id === connectionId)?.db_type ?? 'postgresql');
  if (!capabilitiesFor(engine).tableManagement)
    return <p className="kv-oform__note">Table management is not supported for this database type.</p>;
  if (!tab.form) return null;
  return <Designer connectionId={connectionId} tab={tab} engine={engine} />;
}

function Designer({ connectionId, tab, engine }: TableDesignerProps & { engine: string }) {
  const form = tab.form!;
  const params = form.params;
  const mode = form.mode;
  const sqlite = engine === 'sqlite';
  const action = (params.action ?? {}) as JsonObject;
  const rows = rowsOf(action.columns);
  // The keys collected for a new table live in the tab, so they outlast a switch to another tab.
  const created = useMemo(() => keysOf(action.foreign_keys), [action.foreign_keys]);
  const oldRows = Array.isArray(action.old_columns) ? rowsOf(action.old_columns) : undefined;
  const schema = sqlite ? 'main' : str(params.schema);
  const name = str(params.name);
  const schemas = useViewerTreeStore((s) => s.schemas);

  const [view, setView] = useState<EditorView>('visual');
  const [blockText, setBlockText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [dbKeys, setDbKeys] = useState<ExistingForeignKey[]>([]);
  const [fkColumn, setFkColumn] = useState<string | null | undefined>(undefined);
  const [fkEditing, setFkEditing] = useState<ExistingForeignKey | null>(null);
  const [dragFrom, setDragFrom] = useState<number | null>(null);

  const onChange = (next: JsonObject) => useQueryTabsStore.getState().updateFormTabParams(tab.id, next);
  const setAction = (patch: JsonObject) => onChange({ ...params, action: { ...action, ...patch } });
  const setRows = (next: ColumnRowState[]) => setAction({ columns: next as unknown as JsonObject[] });

  // SQLite tables live in "main" whatever the tab was opened with.
  useEffect(() => {
    if (sqlite && params.schema !== 'main') onChange({ ...params, schema: 'main' });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sqlite, params.schema]);

  // A new order joined to added columns is one rebuild that adds them; joined to renamed or removed
  // columns or new foreign keys it would lose one of the two, so it waits to be staged on its own.
  const moved = movesColumns(mode, rows, oldRows);
  const reorder =
    isReorderOnly(mode, rows, oldRows) || (moved && oldRows !== undefined && keepsLoadedColumns(rows, oldRows));
  const moveConflict = moved && (!reorder || created.length > 0);
  // Types the table was loaded with, or a foreign key took over, are the server's own names.
  const loadedTypes = [...(oldRows ?? []), ...rows.filter((r) => r.fk === true)].map((r) => r.type);
  const problems = columnProblems(rows, engine, loadedTypes);
  const hasProblems = Object.keys(problems).length > 0 || (mode === 'create' && name.trim() === '');
  const fkColumns = new Set(dbKeys.flatMap((k) => k.columns));

  const reloadKeys = () => {
    if (mode !== 'edit') return;
    getTableForeignKeys(connectionId, schema, name).then(setDbKeys, () => setDbKeys([]));
  };
  useEffect(reloadKeys, [connectionId, mode, schema, name]);

  useEffect(() => {
    if (!reorder) {
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setBlockText(null);
      return;
    }
    let live = true;
    getTableRebuildReadiness(connectionId, schema, name).then(
      (r) => live && setBlockText(r.ok ? null : r.reasons.join('; ')),
      // A readiness we could not read blocks the reorder, as one that refuses does.
      (reason: unknown) => live && setBlockText(errorText(reason)),
    );
    return () => {
      live = false;
    };
  }, [connectionId, reorder, schema, name]);

  const request = (op: string) => buildTableRequest({ ...params, schema }, op, created, engine);
  const rebuildColumns = () => rows.map((r) => toRequestColumn(r, 'edit', engine));
  // The edit request carries columns only; the storage choices of an edit go as the options request,
  // with only what differs from where the table stood. "(default)" moves it back to the database's
  // default tablespace, which the options request names.
  const options = (): Promise<string[]> => {
    if (mode !== 'edit' || sqlite) return Promise.resolve([]);
    const tablespace = typeof action.tablespace === 'string' ? action.tablespace : null;
    const rls = str(action.rls);
    const start = optionsStart(params.options_start);
    const moveTo = start
      ? tablespace === start.tablespace
        ? null
        : (tablespace ?? start.default_tablespace)
      : tablespace;
    const setRls = start ? (rls === start.rls ? '' : rls) : rls;
    if (!moveTo && setRls === '') return Promise.resolve([]);
    const opts: JsonObject = {
      op: 'options',
      ...(moveTo ? { tablespace: moveTo } : {}),
      ...(setRls ? { rls: setRls } : {}),
    };
    return buildObjectDdl(connectionId, 'table', { schema, name, action: opts });
  };
  const build = async (): Promise<string[]> => {
    if (reorder) return [await buildRebuildScript(connectionId, schema, name, rebuildColumns()), ...(await options())];
    const statements = await buildObjectDdl(connectionId, 'table', request(mode));
    return [...statements, ...(await options())];
  };

  const { preview, error, setError } = usePreview(
    () =>
      hasProblems || rows.length === 0
        ? null
        : moveConflict
          ? Promise.reject(new Error(MOVE_CONFLICT))
          : build().then((statements) => statements.join('\n;\n')),
    [connectionId, params, created, reorder, hasProblems, moveConflict],
  );

  const qualified = `${schema}.${name}`;
  const stage = async () => {
    setBusy(true);
    setError(null);
    try {
      if ((reorder && blockText) || moveConflict) return;
      if (mode === 'edit' && oldRows) {
        const current = await loadDesignerColumns(connectionId, engine, schema, name);
        if (!sameColumns(oldRows, current)) {
          setError(CHANGED);
          return;
        }
      }
      const { addChange } = usePendingChangesStore.getState();
      const statements = await build();
      // A SQLite change that is not a plain ALTER is a rebuild, which runs as one unit.
      const sqliteRebuild = sqlite && mode === 'edit' && statements.some((s) => /^CREATE TABLE/i.test(s));
      if (reorder) {
        // The rebuild carries the new order (and any added column); the storage options follow it.
        const [sql = '', ...rest] = statements;
        addChange({ type: 'rebuild_table', sql, schema, table: name, description: `Rebuild table ${qualified}` });
        rest.forEach((ddl) => addChange({ type: 'ddl', sql: ddl, schema, table: name, description: form.description }));
      } else if (sqliteRebuild) {
        const sql = statements.join(';\n');
        addChange({ type: 'rebuild_table', sql, schema, table: name, description: `Rebuild table ${qualified}` });
      } else {
        statements.forEach((sql, i) =>
          addChange({
            type: 'ddl',
            sql,
            schema,
            table: name,
            description: stagedDescription(form.description, i, statements.length),
          }),
        );
      }
      useQueryTabsStore.getState().closeTab(tab.id);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const setCell = (index: number, patch: Partial<ColumnRowState>) =>
    setRows(rows.map((r, i) => (i === index ? { ...r, ...patch } : r)));
  const addRow = () => {
    const row = newColumnRow();
    setRows([...rows, rows.length === 0 ? { ...row, is_pk: true, nullable: false } : row]);
  };
  const applyPairs = (pairs: readonly TypePair[], key?: JsonObject) => {
    const next = rows.map((r) => {
      const pair = pairs.find((p) => p.column === r.name);
      if (!pair) return r;
      return { ...r, fk: true, ...(pair.type && mode === 'create' ? { type: pair.type, params: '' } : {}) };
    });
    // One update: the marked columns and the new key together.
    setAction({
      columns: next as unknown as JsonObject[],
      ...(key ? { foreign_keys: [...created, key] } : {}),
    });
  };

  const title = `${mode} table${reorder ? ' (rebuild)' : ''}`;
  const blocked =
    error !== null || (reorder && blockText !== null) || moveConflict || busy || rows.length === 0 || hasProblems;
  const types = columnTypesFor(engine);

  return (
    <div className="kv-oeditor kv-tdesigner" data-testid="table-designer">
      <EditorBar
        title={title}
        view={view}
        onView={setView}
        stageLabel={mode === 'create' ? 'Create Table' : 'Stage'}
        blocked={blocked}
        onStage={() => void stage()}
      />
      <div className="kv-oeditor__body">
        {reorder && blockText && (
          <div className="kv-tdesigner__block" role="status">
            {`Cannot reorder: ${blockText}. Use the Query tab with pg_dump for these tables.`}
          </div>
        )}
        {view === 'visual' ? (
          <div className="kv-oform">
            {mode === 'create' && !sqlite && (
              <FieldRow label="Schema">
                {schemas.length > 0 ? (
                  <select
                    className="kv-select kv-oform__select"
                    aria-label="Schema"
                    value={schema}
                    onChange={(e) => onChange({ ...params, schema: e.target.value })}
                  >
                    {[...(schema && !schemas.includes(schema) ? [schema] : []), ...schemas].map((s) => (
                      <option key={s} value={s}>
                        {s}
                      </option>
                    ))}
                  </select>
                ) : (
                  <input
                    className="kv-input kv-oform__input"
                    aria-label="Schema"
                    value={schema}
                    onChange={(e) => onChange({ ...params, schema: e.target.value })}
                  />
                )}
              </FieldRow>
            )}
            {mode === 'create' && (
              <FieldRow label="Name">
                <input
                  className="kv-input kv-oform__input"
                  aria-label="Name"
                  placeholder="Table name"
                  value={name}
                  onChange={(e) => onChange({ ...params, name: e.target.value })}
                />
              </FieldRow>
            )}
            <SectionHeader label="Columns" count={rows.length} />
            <div className="kv-tdesigner__grid" role="table" aria-label="Columns">
              <div className="kv-tdesigner__row kv-tdesigner__row--head" role="row">
                <span role="columnheader" />
                <span role="columnheader">#</span>
                <span role="columnheader">Name</span>
                <span role="columnheader">Type</span>
                <span role="columnheader">Parameters</span>
                <span role="columnheader">Default Value</span>
                <span role="columnheader" />
              </div>
              {rows.map((row, i) => (
                <ColumnRow
                  key={rowKey(row, i)}
                  row={row}
                  index={i}
                  mode={mode}
                  engine={engine}
                  types={types}
                  problems={problems}
                  hasFk={row.fk === true || fkColumns.has(row.name)}
                  dragging={dragFrom === i}
                  onCell={(patch) => setCell(i, patch)}
                  onRemove={() => setRows(rows.filter((_, j) => j !== i))}
                  onForeignKey={() => {
                    setFkEditing(null);
                    setFkColumn(row.name);
                  }}
                  onDragStart={() => setDragFrom(i)}
                  onDragEnd={() => setDragFrom(null)}
                  onDrop={() => {
                    if (dragFrom !== null) setRows(moveItem(rows, dragFrom, i));
                    setDragFrom(null);
                  }}
                  onMove={(delta) => setRows(moveItem(rows, i, i + delta))}
                />
              ))}
            </div>
            <button type="button" className="kv-oform__add" onClick={addRow}>
              + Add column
            </button>
            <StorageSection
              connectionId={connectionId}
              mode={mode}
              sqlite={sqlite}
              tablespace={typeof action.tablespace === 'string' ? action.tablespace : null}
              rls={str(action.rls)}
              onTablespace={(t) => setAction({ tablespace: t })}
              onRls={(r) => setAction({ rls: r })}
            />
            <ForeignKeySection
              connectionId={connectionId}
              engine={engine}
              schema={schema}
              table={name}
              mode={mode}
              rows={rows}
              created={created}
              dbKeys={dbKeys}
              panelColumn={fkColumn}
              editing={fkEditing}
              onOpenPanel={(column, editing) => {
                setFkEditing(editing ?? null);
                setFkColumn(column);
              }}
              onClosePanel={() => {
                setFkColumn(undefined);
                setFkEditing(null);
              }}
              onRemoveCreated={(i) => setAction({ foreign_keys: created.filter((_, j) => j !== i) })}
              onStaged={(pairs, key) => {
                applyPairs(pairs, key);
                reloadKeys();
              }}
            />
          </div>
        ) : (
          <SqlEditorField value={preview} readOnly height={420} label="DDL preview" />
        )}
        {error !== null && (
          <div className="kv-oeditor__error" role="alert" data-testid="table-designer-error">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}

interface ColumnRowProps {
  row: ColumnRowState;
  index: number;
  mode: string;
  engine: string;
  types: readonly string[];
  problems: Record<string, string>;
  hasFk: boolean;
  dragging: boolean;
  onCell: (patch: Partial<ColumnRowState>) => void;
  onRemove: () => void;
  onForeignKey: () => void;
  onDragStart: () => void;
  onDragEnd: () => void;
  onDrop: () => void;
  onMove: (delta: number) => void;
}

function ColumnRow(props: ColumnRowProps) {
  const { row, index, mode, engine, types, problems, hasFk } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const [lastDefault, setLastDefault] = useState('');
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menuOpen) return;
    const close = (e: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [menuOpen]);
  const typeOptions = row.type !== '' && !types.includes(row.type) ? [row.type, ...types] : types;
  const offerAuto = mode === 'create' && isIntegerLike(row.type) && (engine !== 'sqlite' || row.is_pk);
  const position = index + 1;
  return (
    <div
      className={`kv-tdesigner__row${props.dragging ? ' kv-tdesigner__row--dragging' : ''}`}
      role="row"
      aria-label={`Column ${position}`}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        props.onDrop();
      }}
    >
      <span role="cell">
        <button
          type="button"
          className="kv-tdesigner__handle"
          aria-label="Drag to reorder"
          title="Drag to reorder"
          draggable
          onDragStart={(e) => {
            e.dataTransfer.effectAllowed = 'move';
            e.dataTransfer.setData('text/plain', String(index));
            props.onDragStart();
          }}
          onDragEnd={props.onDragEnd}
          onKeyDown={(e) => {
            if (e.key === 'ArrowUp') {
              e.preventDefault();
              props.onMove(-1);
            } else if (e.key === 'ArrowDown') {
              e.preventDefault();
              props.onMove(1);
            }
          }}
        >
          ⋮⋮
        </button>
      </span>
      <span role="cell" className="kv-tdesigner__pos">
        {position}
      </span>
      <span role="cell" className="kv-tdesigner__name">
        <input
          className="kv-input kv-oform__input"
          aria-label={`Column ${position} name`}
          placeholder="name"
          value={row.name}
          onChange={(e) => props.onCell({ name: e.target.value })}
        />
        {!row.is_pk && (
          <button
            type="button"
            className={`kv-tdesigner__fk${hasFk ? ' kv-tdesigner__fk--on' : ''}`}
            aria-label="Set foreign key"
            title={hasFk ? 'This column has a foreign key' : 'Set foreign key'}
            onClick={props.onForeignKey}
          >
            FK
          </button>
        )}
        {problems[`name:${index}`] && (
          <span className="kv-oform__problem" role="alert">
            {problems[`name:${index}`]}
          </span>
        )}
      </span>
      <span role="cell" className="kv-tdesigner__type">
        <span className={`kv-tdesigner__family kv-tdesigner__family--${typeFamily(row.type)}`} aria-hidden="true" />
        <select
          className="kv-select kv-oform__select"
          aria-label={`Column ${position} type`}
          value={row.type}
          onChange={(e) => props.onCell({ type: e.target.value })}
        >
          {typeOptions.map((t) => (
            <option key={t} value={t}>
              {t}
            </option>
          ))}
        </select>
        {problems[`type:${index}`] && (
          <span className="kv-oform__problem" role="alert">
            {problems[`type:${index}`]}
          </span>
        )}
      </span>
      <span role="cell">
        <input
          className="kv-input kv-oform__input"
          aria-label={`Column ${position} parameters`}
          placeholder="length"
          value={row.params ?? ''}
          onChange={(e) => props.onCell({ params: e.target.value })}
        />
      </span>
      <span role="cell" className="kv-tdesigner__default">
        <input
          type="checkbox"
          aria-label="Has default"
          checked={row.default !== null}
          onChange={(e) => {
            if (e.target.checked) props.onCell({ default: lastDefault });
            else {
              setLastDefault(row.default ?? '');
              props.onCell({ default: null });
            }
          }}
        />
        <input
          className="kv-input kv-oform__input"
          aria-label={`Column ${position} default`}
          placeholder="default"
          disabled={row.default === null}
          value={row.default ?? ''}
          onChange={(e) => props.onCell({ default: e.target.value })}
        />
        {problems[`default:${index}`] && (
          <span className="kv-oform__problem" role="alert">
            {problems[`default:${index}`]}
          </span>
        )}
      </span>
      <span role="cell" className="kv-tdesigner__buttons">
        <div className="kv-tdesigner__menu-host" ref={menuRef}>
          <button
            type="button"
            aria-label="Column settings"
            title="Column settings"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen(!menuOpen)}
          >
            ⚙
          </button>
          {menuOpen && (
            <div className="kv-tdesigner__menu" role="menu">
              <label>
                <input
                  type="checkbox"
                  disabled={mode === 'edit'}
                  checked={row.is_pk}
                  onChange={(e) => props.onCell({ is_pk: e.target.checked })}
                />
                Primary key
              </label>
              {offerAuto && (
                <label>
                  <input
                    type="checkbox"
                    checked={row.auto_increment === true}
                    onChange={(e) => props.onCell({ auto_increment: e.target.checked })}
                  />
                  Auto-Increment
                </label>
              )}
              {mode === 'create' && (
                <label>
                  <input
                    type="checkbox"
                    checked={row.unique === true}
                    onChange={(e) => props.onCell({ unique: e.target.checked })}
                  />
                  Unique
                </label>
              )}
              <label>
                <input
                  type="checkbox"
                  checked={row.nullable}
                  onChange={(e) => props.onCell({ nullable: e.target.checked })}
                />
                Nullable
              </label>
            </div>
          )}
        </div>
        <button type="button" aria-label="Remove column" title="Remove column" onClick={props.onRemove}>
          ✕
        </button>
      </span>
    </div>
  );
}

function StorageSection(props: {
  connectionId: string;
  mode: string;
  sqlite: boolean;
  tablespace: string | null;
  rls: string;
  onTablespace: (t: string | null) => void;
  onRls: (r: string) => void;
}) {
  const [spaces, setSpaces] = useState<string[]>([]);
  const { connectionId, sqlite } = props;
  useEffect(() => {
    if (sqlite) return;
    getTablespaces(connectionId).then(
      (list) => setSpaces(list.map((t) => (typeof t.name === 'string' ? t.name : ''))),
      () => setSpaces([]),
    );
  }, [connectionId, sqlite]);
  if (sqlite) return null;
  return (
    <>
      <SectionHeader label="Options" />
      <FieldRow label="Tablespace">
        <select
          className="kv-select kv-oform__select"
          aria-label="Tablespace"
          value={props.tablespace ?? ''}
          onChange={(e) => props.onTablespace(e.target.value === '' ? null : e.target.value)}
        >
          <option value="">(default)</option>
          {[
            ...(props.tablespace !== null && !spaces.includes(props.tablespace) ? [props.tablespace] : []),
            ...spaces,
          ].map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
      </FieldRow>
      {props.mode === 'edit' && (
        <FieldRow label="Row level security">
          {(
            [
              ['disable', 'Disabled'],
              ['enable', 'Enabled'],
              ['force', 'Forced'],
            ] as const
          ).map(([value, label]) => (
            <label key={value} className="kv-oform__check">
              <input type="radio" name="rls" checked={props.rls === value} onChange={() => props.onRls(value)} />
              <span>{label}</span>
            </label>
          ))}
        </FieldRow>
      )}
    </>
  );
}
