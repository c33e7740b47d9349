// One table or view of the diagram: its header, its columns with key marks, and the connection
// points of its foreign keys (right) and of the columns that edges end at (left).
import {
  Handle,
  Position,
  useUpdateNodeInternals,
  useViewportStore,
  type NodeProps,
  type ViewportStore,
} from '@xyflow/react';
import { createContext, memo, useCallback, useContext, useEffect, useRef, useState, type CSSProperties } from 'react';
import type { SchemaGraphColumn } from '../../../ipc';
import { abbreviateTypeName } from '../explorer/abbreviate-type';
import { ChevronDownIcon, KeyIcon, TableIcon, ViewIcon } from '../viewer-icons';
import type { TableNode } from './layout-schema-graph';
import { ArrowRightIcon, ChevronUpIcon } from './visualizer-icons';

function isKeyColumn(c: SchemaGraphColumn): boolean {
  return c.is_pk || c.is_fk || c.is_unique;
}

/** Below this zoom a row's text is a few pixels high: a box shows its name and row marks only,
 * an edge no cardinality. */
export const COLUMNS_FROM_ZOOM = 0.35;
/** Boxes this near the view (screen pixels) already show their columns when it pans to them. */
const NEAR_VIEW = 100;
const ROW_HEIGHT = 28;
const FOOTER_HEIGHT = 24;

/** Every box shows its columns and every edge its label: a diagram of a few tables, or one being
 * exported. */
export const AllColumnsShown = createContext(false);

/** Whether a part of the diagram at (x, y), w by h, is near enough to the view and large enough to read. */
export function readable(
  view: Pick<ViewportStore, 'transform' | 'width' | 'height'>,
  x: number,
  y: number,
  w: number,
  h: number,
): boolean {
  // Not measured yet: nothing says it is out of view.
  if (view.width === 0 || view.height === 0) return true;
  const [tx, ty, zoom] = view.transform;
  if (zoom < COLUMNS_FROM_ZOOM) return false;
  const left = x * zoom + tx;
  const top = y * zoom + ty;
  return (
    left + w * zoom > -NEAR_VIEW &&
    left < view.width + NEAR_VIEW &&
    top + h * zoom > -NEAR_VIEW &&
    top < view.height + NEAR_VIEW
  );
}

function ColumnHandles({
  column,
  referenced,
  style,
}: {
  column: SchemaGraphColumn;
  referenced: ReadonlySet<string>;
  style?: CSSProperties;
}) {
  return (
    <>
      {(column.is_pk || referenced.has(column.name)) && (
        <Handle
          type="target"
          position={Position.Left}
          id={`pk-${column.name}`}
          isConnectable={false}
          className="kv-vis-handle"
          style={style}
        />
      )}
      {column.is_fk && (
        <Handle
          type="source"
          position={Position.Right}
          id={`fk-${column.name}`}
          isConnectable={false}
          className="kv-vis-handle"
          style={style}
        />
      )}
    </>
  );
}

function TableNodeViewInner({
  id,
  data,
  selected,
  positionAbsoluteX,
  positionAbsoluteY,
  width,
  height,
}: NodeProps<TableNode>) {
  const { table } = data;
  const [collapsed, setCollapsed] = useState(false);
  const exporting = useContext(AllColumnsShown);
  const near = useViewportStore(
    useCallback(
      (view: ViewportStore) => readable(view, positionAbsoluteX, positionAbsoluteY, width ?? 0, height ?? 0),
      [positionAbsoluteX, positionAbsoluteY, width, height],
    ),
  );
  const full = exporting || near;
  const updateNodeInternals = useUpdateNodeInternals();
  const referenced = new Set(data.referenced);
  const shown = collapsed ? table.columns.filter(isKeyColumn) : table.columns;
  const hidden = collapsed ? table.columns.filter((c) => !isKeyColumn(c)) : [];
  const isView = table.table_type === 'VIEW';

  // Connection points move with the rows; the canvas measures them again. Not on the first
  // showing: the canvas measures a new node itself, and asking for each of thousands of nodes
  // looks each one up in the whole page.
  const measuredCollapsed = useRef(collapsed);
  useEffect(() => {
    if (measuredCollapsed.current === collapsed) return;
    measuredCollapsed.current = collapsed;
    updateNodeInternals(id);
  }, [collapsed, id, updateNodeInternals]);

  const kind = isView ? (
    <ViewIcon size={13} className="kv-vis-node__kind" aria-label="View" />
  ) : (
    <TableIcon size={13} className="kv-vis-node__kind" aria-label="Table" />
  );
  const name = (
    <span className="kv-vis-node__name" title={`${table.schema}.${table.name}`}>
      {table.schema}.{table.name}
    </span>
  );
  const boxClass = `kv-vis-node${selected ? ' kv-vis-node--selected' : ''}`;

  if (!full) {
    // Thousands of boxes at a small zoom: the header, a mark per row, and the connection points
    // exactly where the rows put them, so the edges do not move when the columns come back.
    return (
      <div className={boxClass} data-testid="schema-table-node" data-table={table.name}>
        <div className="kv-vis-node__header">
          {kind}
          {name}
        </div>
        <div
          className="kv-vis-node__marks"
          style={{ height: ROW_HEIGHT * shown.length + (hidden.length > 0 ? FOOTER_HEIGHT : 0) }}
        >
          {shown.map((column, i) => (
            <ColumnHandles
              key={column.name}
              column={column}
              referenced={referenced}
              style={{ top: ROW_HEIGHT * i + ROW_HEIGHT / 2 }}
            />
          ))}
          {hidden.map((column) => (
            <ColumnHandles
              key={column.name}
              column={column}
              referenced={referenced}
              style={{ top: ROW_HEIGHT * shown.length + FOOTER_HEIGHT / 2 }}
            />
          ))}
        </div>
      </div>
    );
  }

  return (
    <div className={boxClass} data-testid="schema-table-node" data-table={table.name}>
      <div className="kv-vis-node__header">
        {kind}
        {name}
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
