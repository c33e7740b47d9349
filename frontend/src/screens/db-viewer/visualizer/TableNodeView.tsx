// One table or view of the diagram: its header, its columns with key marks, and the connection
// points of its foreign keys (right) and of the columns that edges end at (left).
import { Handle, Position, useUpdateNodeInternals, type NodeProps } from '@xyflow/react';
import { memo, useEffect, useState } from 'react';
import type { SchemaGraphColumn } from '../../../ipc';
import { abbreviateTypeName } from '../explorer/abbreviate-type';
import { ChevronDownIcon, KeyIcon, TableIcon, ViewIcon } from '../viewer-icons';
import type { TableNode } from './layout-schema-graph';
import { ArrowRightIcon, ChevronUpIcon } from './visualizer-icons';

function isKeyColumn(c: SchemaGraphColumn): boolean {
  return c.is_pk || c.is_fk || c.is_unique;
}

function ColumnHandles({ column, referenced }: { column: SchemaGraphColumn; referenced: ReadonlySet<string> }) {
  return (
    <>
      {(column.is_pk || referenced.has(column.name)) && (
        <Handle
          type="target"
          position={Position.Left}
          id={`pk-${column.name}`}
          isConnectable={false}
          className="kv-vis-handle"
        />
      )}
      {column.is_fk && (
        <Handle
          type="source"
          position={Position.Right}
          id={`fk-${column.name}`}
          isConnectable={false}
          className="kv-vis-handle"
        />
      )}
    </>
  );
}

function TableNodeViewInner({ id, data, selected }: NodeProps<TableNode>) {
  const { table } = data;
  const [collapsed, setCollapsed] = useState(false);
  const updateNodeInternals = useUpdateNodeInternals();
  const referenced = new Set(data.referenced);
  const shown = collapsed ? table.columns.filter(isKeyColumn) : table.columns;
  const hidden = collapsed ? table.columns.filter((c) => !isKeyColumn(c)) : [];
  const isView = table.table_type === 'VIEW';

  // Connection points move with the rows; the canvas measures them again.
  useEffect(() => updateNodeInternals(id), [collapsed, id, updateNodeInternals]);

  return (
    <div
      className={`kv-vis-node${selected ? ' kv-vis-node--selected' : ''}`}
      data-testid="schema-table-node"
      data-table={table.name}
    >
      <div className="kv-vis-node__header">
        {isView ? (
          <ViewIcon size={13} className="kv-vis-node__kind" aria-label="View" />
        ) : (
          <TableIcon size={13} className="kv-vis-node__kind" aria-label="Table" />
        )}
        <span className="kv-vis-node__name" title={`${table.schema}.${table.name}`}>
          {table.schema}.{table.name}
        </span>
        <button
          type="button"
          className="kv-vis-node__toggle nodrag"
          aria-label={collapsed ? 'Expand columns' : 'Collapse columns'}
          title={collapsed ? 'Expand columns' : 'Collapse columns'}
          onClick={(event) => {
            event.stopPropagation();
            setCollapsed(!collapsed);
          }}
        >
          {collapsed ? <ChevronDownIcon size={12} /> : <ChevronUpIcon size={12} />}
        </button>
      </div>
      {shown.map((column) => (
        <div key={column.name} className="kv-vis-node__row" data-testid="schema-column">
          {column.is_pk ? (
            <KeyIcon size={11} className="kv-vis-node__pk" aria-label="Primary key" />
          ) : column.is_fk ? (
            <ArrowRightIcon size={11} className="kv-vis-node__fk" aria-label="Foreign key" />
          ) : (
            <span className="kv-vis-node__mark" />
          )}
          <span className="kv-vis-node__column" title={column.name}>
            {column.name}
          </span>
          <span className="kv-vis-node__type" title={column.data_type}>
            {abbreviateTypeName(column.data_type)}
          </span>
          <ColumnHandles column={column} referenced={referenced} />
        </div>
      ))}
      {hidden.length > 0 && (
        <div className="kv-vis-node__footer">
          +{hidden.length} more columns
          {/* Edges of hidden columns still attach, at the footer. */}
          {hidden.map((column) => (
            <ColumnHandles key={column.name} column={column} referenced={referenced} />
          ))}
        </div>
      )}
    </div>
  );
}

export const TableNodeView = memo(TableNodeViewInner);
