// The pop-up menu of a table row in the explorer: open, copy DDL, export, import, maintenance,
// and staging Empty/Delete after their confirmations. A view's menu keeps only what acts on a view.
import { useState } from 'react';
import { ConfirmDialog } from '../../../components/ConfirmDialog';
import { exportTableRows } from '../../../components/grid-export';
import { Menu, MenuItem } from '../../../components/Menu';
import { errorText, getObjectDependencies, getTableDdl } from '../../../ipc';
import type { ColumnInfo, ObjectDependency } from '../../../ipc';
import { capabilitiesFor } from '../../../lib/capabilities';
import { EXPORT_FORMATS } from '../../../lib/grid-export';
import { needsCascade } from '../../../lib/object-requests';
import { notify } from '../../../stores/notification-store';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useUiStore } from '../../../stores/ui-store';
import { DependenciesDialog } from '../objects/DependenciesDialog';
import { openCreateView, openEditView, openTableObjectForm, useDropFlow } from '../objects/designer-entries';
import { openEditTable } from '../table-designer/open-designer';
import { DataImportDialog } from './DataImportDialog';
import { MaintenanceDialog, type MaintenanceAction } from './MaintenanceDialog';
import './table-menu.css';

export interface TableMenuProps {
  schema: string;
  table: string;
  /** Absent: the active connection. */
  connectionId?: string | null;
  /** Absent counts as PostgreSQL. */
  dbType?: string;
  /** The columns the explorer row knows (none until it was expanded). */
  columns: readonly ColumnInfo[];
  /** The row is a view: the object forms offer editing and dropping it instead of a table's entries. */
  isView?: boolean;
  /** Opens a table tab; `forceNew` opens another even when one exists. */
  onOpenTab?: (schema: string, table: string, forceNew: boolean) => void;
}

const MAINTENANCE: readonly { action: MaintenanceAction; label: string; danger: boolean }[] = [
  { action: 'vacuum', label: 'VACUUM', danger: false },
  { action: 'analyze', label: 'ANALYZE', danger: false },
  { action: 'reindex', label: 'REINDEX', danger: true },
];

// The table menu lists CSV first; the grid's menu keeps the format table's order.
const TABLE_MENU_EXPORTS = ['csv', 'json', 'sql', 'md', 'xlsx'].map((f) => EXPORT_FORMATS.find((x) => x.format === f)!);

type Confirm = null | 'empty' | 'dependencies' | 'delete';

function DotsIcon() {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      <circle cx="12" cy="5" r="1.75" />
      <circle cx="12" cy="12" r="1.75" />
      <circle cx="12" cy="19" r="1.75" />
    </svg>
  );
}

const quoted = (schema: string, table: string) => `"${schema}"."${table}"`;

export function TableMenu({ schema, table, connectionId, dbType, columns, isView = false, onOpenTab }: TableMenuProps) {
  const activeId = useUiStore((s) => s.activeConnectionId);
  const connId = connectionId ?? activeId;
  const engine = dbType ?? 'postgresql';
  const caps = capabilitiesFor(engine);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [dependents, setDependents] = useState<ObjectDependency[]>([]);
  const [importOpen, setImportOpen] = useState(false);
  const [maintenance, setMaintenance] = useState<{ action: MaintenanceAction; key: number } | null>(null);
  const addChange = usePendingChangesStore((s) => s.addChange);
  // Committed "ddl" changes refresh the viewer's lists themselves.
  const viewDrop = useDropFlow(connId ?? '', () => {});

  const askDelete = async () => {
    if (!connId) return;
    let found: ObjectDependency[] = [];
    try {
      found = await getObjectDependencies(connId, schema, 'table', table);
    } catch {
      // A failed lookup counts as none; the confirmation still asks.
    }
    setDependents(found);
    setConfirm(found.length > 0 ? 'dependencies' : 'delete');
  };

  return (
    // Dialogs render in a portal, yet their clicks bubble through React to the row, which would open a tab.
    <span className="kv-table-menu-host" onClick={(event) => event.stopPropagation()}>
      <Menu
        label={`Table options for ${table}`}
        triggerLabel="Table options"
        trigger={() => <DotsIcon />}
        triggerClassName={(open) => `kv-table-menu__button${open ? ' kv-table-menu__button--open' : ''}`}
        className="kv-menu-anchor kv-table-menu"
        popupClassName="kv-menu kv-table-menu__popup"
        closeOnEscape
        isolateClicks
      >
        {(close) => (
          <>
            {onOpenTab && (
              <MenuItem
                onSelect={() => {
                  close();
                  onOpenTab(schema, table, true);
                }}
              >
                Open in new tab
              </MenuItem>
            )}
            {caps.tableManagement && !isView && (
              <MenuItem
                onSelect={() => {
                  if (!connId) return;
                  close();
                  void openEditTable(connId, engine, schema, table);
                }}
              >
                Edit Table…
              </MenuItem>
            )}
            {/* SQLite's table DDL reader knows tables only: on a view it would copy nothing. */}
            {!(isView && engine === 'sqlite') && (
              <MenuItem
                onSelect={() => {
                  if (!connId) return;
                  close();
                  getTableDdl(connId, schema, table).then(
                    (ddl) => navigator.clipboard?.writeText(ddl).catch(() => {}),
                    (reason) => notify(`Copy table schema failed: ${errorText(reason)}`, 'error'),
                  );
                }}
              >
                Copy table schema
              </MenuItem>
            )}
            {TABLE_MENU_EXPORTS.map((f) => (
              <MenuItem
                key={f.format}
                onSelect={() => {
                  close();
                  void exportTableRows(connId, engine, schema, table, f.format);
                }}
              >
                {f.menuItem}
              </MenuItem>
            ))}
            {!isView && (
              <MenuItem
                onSelect={() => {
                  close();
                  setImportOpen(true);
                }}
              >
                Import data (CSV/JSON)
              </MenuItem>
            )}
            {caps.objects && connId && (
              <>
                <div className="kv-menu__separator" role="separator" />
                {isView ? (
                  <>
                    <MenuItem
                      onSelect={() => {
                        close();
                        openEditView(connId, schema, table).catch((reason: unknown) =>
                          notify(`Edit View failed: ${errorText(reason)}`, 'error'),
                        );
                      }}
                    >
                      Edit View…
                    </MenuItem>
                    <MenuItem
                      danger
                      onSelect={() => {
                        close();
                        void viewDrop.askDrop('view', { schema, name: table, materialized: false });
                      }}
                    >
                      Drop View…
                    </MenuItem>
                  </>
                ) : (
                  <>
                    <MenuItem
                      onSelect={() => {
                        close();
                        openTableObjectForm('index', schema, table);
                      }}
                    >
                      Create Index…
                    </MenuItem>
                    <MenuItem
                      onSelect={() => {
                        close();
                        openTableObjectForm('constraint', schema, table);
                      }}
                    >
                      Create Constraint…
                    </MenuItem>
                    <MenuItem
                      onSelect={() => {
                        close();
                        openCreateView(schema, table);
                      }}
                    >
                      Create View…
                    </MenuItem>
                  </>
                )}
              </>
            )}
            {caps.maintenance && !isView && (
              <>
                <div className="kv-menu__separator" role="separator" />
                {MAINTENANCE.map((m) => (
                  <MenuItem
                    key={m.action}
                    danger={m.danger}
                    onSelect={() => {
                      close();
                      setMaintenance((prev) => ({ action: m.action, key: (prev?.key ?? 0) + 1 }));
                    }}
                  >
                    {m.label}
                  </MenuItem>
                ))}
              </>
            )}
            {/* Emptying a view deletes through it from its base table; dropping it is "Drop View…". */}
            {!isView && (
              <>
                <MenuItem
                  danger
                  onSelect={() => {
                    close();
                    setConfirm('empty');
                  }}
                >
                  Empty Table
                </MenuItem>
                <MenuItem
                  danger
                  onSelect={() => {
                    if (!connId) return;
                    close();
                    void askDelete();
                  }}
                >
                  Delete Table
                </MenuItem>
              </>
            )}
          </>
        )}
      </Menu>
      <ConfirmDialog
        open={confirm === 'empty'}
        title={`Empty Table: ${table}`}
        message={`Are you sure you want to delete ALL rows from ${quoted(schema, table)}? This action cannot be undone.`}
        confirmLabel="Empty Table"
        onConfirm={() => {
          addChange({ type: 'empty_table', schema, table, description: `Empty Table: ${schema}.${table}` });
          setConfirm(null);
        }}
        onCancel={() => setConfirm(null)}
      />
      <DependenciesDialog
        open={confirm === 'dependencies'}
        dependencies={dependents}
        onProceed={() => setConfirm('delete')}
        onCancel={() => setConfirm(null)}
      />
      <ConfirmDialog
        open={confirm === 'delete'}
        title={`Delete Table: ${table}`}
        message={`Are you sure you want to permanently delete ${quoted(schema, table)}? All data will be lost.`}
        confirmLabel="Delete Table"
        onConfirm={() => {
          // Dependents the user acknowledged go with the table; without any the drop stays plain.
          addChange({
            type: 'drop_table',
            schema,
            table,
            description: `Drop Table: ${schema}.${table}`,
            ...(needsCascade(dependents) ? { cascade: true } : {}),
          });
          setConfirm(null);
        }}
        onCancel={() => setConfirm(null)}
      />
      {viewDrop.dialog}
      <DataImportDialog
        open={importOpen}
        connectionId={connId}
        schema={schema}
        table={table}
        columns={columns.map((c) => c.name)}
        onStage={(change) => {
          addChange(change);
          setImportOpen(false);
        }}
        onClose={() => setImportOpen(false)}
      />
      {maintenance && (
        <MaintenanceDialog
          key={maintenance.key}
          action={maintenance.action}
          connectionId={connId}
          schema={schema}
          table={table}
          onClose={() => setMaintenance(null)}
        />
      )}
    </span>
  );
}
