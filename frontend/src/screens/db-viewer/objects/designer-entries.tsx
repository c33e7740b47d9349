// The object designer's entries for a listed object: open its create or edit form, and drop it
// after the dependencies were shown (acknowledged dependents go with it, CASCADE).
import { useState } from 'react';
import { errorText, getObjectDdl, getObjectDependencies } from '../../../ipc';
import type { JsonObject, ObjectDependency } from '../../../ipc';
import {
  defaultObjectParams,
  dropObjectParams,
  needsCascade,
  objectIdentity,
  viewDefinition,
} from '../../../lib/object-requests';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { buildDropStatements } from '../object-editor/build-statements';
import { DependenciesDialog } from './DependenciesDialog';

/** The kinds whose form exists; an entry for any other kind would open nothing. */
export const FORM_KINDS: ReadonlySet<string> = new Set([
  'sequence',
  'enum',
  'extension',
  'view',
  'index',
  'constraint',
  'function',
  'procedure',
  'trigger',
  'role',
]);

/** The word a staged drop uses for each kind. */
export const DROP_KIND_LABELS: Readonly<Record<string, string>> = {
  sequence: 'sequence',
  enum: 'type',
  view: 'view',
  extension: 'extension',
  index: 'index',
  constraint: 'constraint',
  function: 'function',
  procedure: 'procedure',
  trigger: 'trigger',
  table: 'table',
  role: 'role',
};

const itemName = (item: JsonObject) => (typeof item.name === 'string' ? item.name : '');
const itemSchemaOf = (item: JsonObject) => (typeof item.schema === 'string' && item.schema !== '' ? item.schema : null);

/** A create form for the kind; a record given starts it on that record's schema (and table). */
export function openCreateForm(kind: string, item: JsonObject, title = `Create ${kind}`): void {
  const schema = useViewerTreeStore.getState().currentSchema ?? itemSchemaOf(item) ?? 'public';
  const params = defaultObjectParams(kind, { ...item, schema: itemSchemaOf(item) ?? schema }, 'create');
  useQueryTabsStore.getState().openFormTab(kind, schema, '', title, title, 'create', params);
}

/** An edit form holding the object's current definition. */
export function openEditForm(kind: string, item: JsonObject): void {
  const params = defaultObjectParams(kind, item, 'edit');
  const name = itemName(item);
  useQueryTabsStore
    .getState()
    .openFormTab(
      kind,
      typeof params.schema === 'string' ? params.schema : null,
      name,
      `Edit ${kind}`,
      `Edit ${name || kind}`,
      'edit',
      params,
      { params, drop: dropObjectParams(kind, item) },
    );
}

/** "Create Index…" and "Create Constraint…" of a table: a create form starting on that table. */
export function openTableObjectForm(kind: 'index' | 'constraint', schema: string, table: string): void {
  const params = defaultObjectParams(kind, { schema, name: '', table }, 'create');
  const title = kind === 'index' ? 'Create Index' : 'Create Constraint';
  useQueryTabsStore
    .getState()
    .openFormTab(kind, schema, '', title, `Create ${kind} on ${schema}.${table}`, 'create', params);
}

const quoteIdent = (name: string) => `"${name.replace(/"/g, '""')}"`;

/** "Create View…" of a table: a view form whose query starts as the whole table. */
export function openCreateView(schema: string, table: string): void {
  const params = defaultObjectParams(
    'view',
    { schema, name: '', definition: `SELECT * FROM ${quoteIdent(schema)}.${quoteIdent(table)}` },
    'create',
  );
  useQueryTabsStore.getState().openFormTab('view', schema, '', 'Create View', 'Create view', 'create', params);
}

/** "Edit View…": the form opens with the view's current query; a failed read says why. */
export async function openEditView(connectionId: string, schema: string, name: string): Promise<void> {
  const ddl = await getObjectDdl(connectionId, schema, 'view', name);
  openEditForm('view', { schema, name, materialized: false, definition: viewDefinition(ddl) });
}

interface DropRequest {
  kind: string;
  item: JsonObject;
  dependencies: ObjectDependency[];
}

/** The drop flow: `askDrop` looks up the dependents and shows the dialog that `dialog` renders. */
export function useDropFlow(connectionId: string, onRefresh: () => void) {
  const [request, setRequest] = useState<DropRequest | null>(null);
  const [error, setError] = useState<string | null>(null);

  const askDrop = async (kind: string, item: JsonObject) => {
    let dependencies: ObjectDependency[] = [];
    try {
      const schema = dropSchema(kind, item);
      const found = await getObjectDependencies(connectionId, schema, kind, itemName(item), objectIdentity(kind, item));
      // A view's own rewrite rule names the view itself; it is no dependent.
      dependencies = found.filter(
        (d) => !(d.class === 'pg_class' && d.name === itemName(item) && (d.schema ?? schema) === schema),
      );
    } catch {
      // A failed lookup counts as none; the dialog still asks.
    }
    setError(null);
    setRequest({ kind, item, dependencies });
  };

  const proceed = async () => {
    if (!request) return;
    const { kind, item, dependencies } = request;
    try {
      const statements = await buildDropStatements(
        connectionId,
        kind,
        dropObjectParams(kind, item),
        needsCascade(dependencies),
      );
      const description = `Drop ${DROP_KIND_LABELS[kind] ?? kind} ${itemName(item)}`;
      const { addChange } = usePendingChangesStore.getState();
      for (const sql of statements) addChange({ type: 'ddl', sql, description });
      setRequest(null);
      onRefresh();
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  const dialog = (
    <DependenciesDialog
      open={request !== null}
      dependencies={request?.dependencies ?? []}
      error={error}
      onProceed={() => void proceed()}
      onCancel={() => setRequest(null)}
    />
  );
  return { askDrop, dialog };
}

function dropSchema(kind: string, item: JsonObject): string {
  const params = dropObjectParams(kind, item);
  return typeof params.schema === 'string' ? params.schema : '';
}
