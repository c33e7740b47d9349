// Places the schema graph's tables in top-to-bottom layers and turns its foreign keys into diagram
// edges. Pure: no React, no IPC.
import dagre from '@dagrejs/dagre';
import type { Edge, Node } from '@xyflow/react';
import type { SchemaGraphRelationship, SchemaGraphTable } from '../../../ipc';

export const NODE_WIDTH = 240;
export const EDGE_COLOR = '#3b82f6';

export type MarkerKind = 'one' | 'many' | 'none';

export interface TableNodeData extends Record<string, unknown> {
  table: SchemaGraphTable;
  /** Columns that some drawn edge ends at; each gets a connection point even without a key. */
  referenced: string[];
}

export interface CrowsFootData extends Record<string, unknown> {
  cardinality: string;
  startMarker: MarkerKind;
  endMarker: MarkerKind;
}

export type TableNode = Node<TableNodeData, 'tableNode'>;
export type CrowsFootEdge = Edge<CrowsFootData, 'crowsfoot'>;

const MARKERS: Readonly<Record<string, readonly [MarkerKind, MarkerKind]>> = {
  '1:1': ['one', 'one'],
  '0..1:0..1': ['one', 'one'],
  '1:N': ['many', 'one'],
  '0..N': ['many', 'one'],
  'N:M': ['many', 'many'],
};

/** Start (referencing end) and end (referenced end) markers of a cardinality text. */
export function markersFor(cardinality: string): readonly [MarkerKind, MarkerKind] {
  return Object.prototype.hasOwnProperty.call(MARKERS, cardinality)
    ? (MARKERS[cardinality] ?? ['none', 'none'])
    : ['none', 'none'];
}

/** Header, one row per column and the box's padding; collapsing does not change it. */
export function nodeHeight(columnCount: number): number {
  return 32 + 28 * columnCount + 4;
}

/** From this many tables on, the layout is a grid in layer order: the layered layout grows faster
 * than the square of the tables and would keep a large schema from being drawn at all. */
export const GRID_LAYOUT_FROM = 250;
const GRID_GAP_X = 60;
const GRID_GAP_Y = 100;
const MARGIN = 40;

/**
 * Places the tables row by row in about a square, in the order of their layers (a referencing
 * table before the tables it references, as the layered layout draws them top to bottom); tables
 * on a cycle keep their answer order. Linear in the tables and references.
 */
function gridPositions(
  tables: readonly SchemaGraphTable[],
  links: ReadonlyMap<string, ReadonlySet<string>>,
  heights: ReadonlyMap<string, number>,
): Map<string, { x: number; y: number }> {
  const waiting = new Map<string, number>();
  for (const t of tables) waiting.set(t.name, 0);
  for (const [from, targets] of links)
    for (const to of targets) if (to !== from && waiting.has(to)) waiting.set(to, (waiting.get(to) ?? 0) + 1);
  const layer = new Map<string, number>();
  const queue = tables.filter((t) => waiting.get(t.name) === 0).map((t) => t.name);
  for (const name of queue) layer.set(name, 0);
  for (let i = 0; i < queue.length; i++) {
    const name = queue[i]!;
    const here = layer.get(name) ?? 0;
    for (const to of links.get(name) ?? []) {
      if (to === name || !waiting.has(to)) continue;
      layer.set(to, Math.max(layer.get(to) ?? 0, here + 1));
      const left = (waiting.get(to) ?? 0) - 1;
      waiting.set(to, left);
      if (left === 0) queue.push(to);
    }
  }
  const index = new Map(tables.map((t, i) => [t.name, i]));
  const last = Math.max(0, ...layer.values()) + 1;
  const order = tables
    .map((t) => t.name)
    .sort((a, b) => (layer.get(a) ?? last) - (layer.get(b) ?? last) || (index.get(a) ?? 0) - (index.get(b) ?? 0));
  const perRow = Math.max(1, Math.ceil(Math.sqrt(order.length)));
  const out = new Map<string, { x: number; y: number }>();
  let top = MARGIN;
  for (let start = 0; start < order.length; start += perRow) {
    const row = order.slice(start, start + perRow);
    const tallest = Math.max(...row.map((name) => heights.get(name) ?? 0));
    row.forEach((name, k) => {
      out.set(name, { x: MARGIN + k * (NODE_WIDTH + GRID_GAP_X), y: top });
    });
    top += tallest + GRID_GAP_Y;
  }
  return out;
}

function edgeKey(sourceTable: string, sourceColumn: string, targetTable: string, targetColumn: string): string {
  return `${sourceTable}.${sourceColumn}->${targetTable}.${targetColumn}`;
}

export function layoutSchemaGraph(
  tables: readonly SchemaGraphTable[],
  relationships: readonly SchemaGraphRelationship[],
): { nodes: TableNode[]; edges: CrowsFootEdge[] } {
  const cardinalities = new Map<string, string>();
  for (const r of relationships)
    cardinalities.set(edgeKey(r.source_table, r.source_column, r.target_table, r.target_column), r.cardinality);

  const g = new dagre.graphlib.Graph({ multigraph: false });
  g.setGraph({ rankdir: 'TB', nodesep: 60, ranksep: 100, marginx: 40, marginy: 40 });
  g.setDefaultEdgeLabel(() => ({}));

  const large = tables.length >= GRID_LAYOUT_FROM;
  const links = new Map<string, Set<string>>();
  const byName = new Map<string, SchemaGraphTable>();
  const referenced = new Map<string, Set<string>>();
  const heights = new Map<string, number>();
  for (const table of tables) {
    byName.set(table.name, table);
    const height = nodeHeight(table.columns.length);
    heights.set(table.name, height);
    if (!large) g.setNode(table.name, { width: NODE_WIDTH, height });
  }

  const edges: CrowsFootEdge[] = [];
  for (const table of tables) {
    for (const column of table.columns) {
      const ref = column.fk_ref;
      if (!ref) continue;
      const [refSchema, refTable, refColumn] = ref;
      const target = byName.get(refTable);
      // References out of this schema's graph are not drawn.
      if (!target || target.schema !== refSchema) continue;
      const id = edgeKey(table.name, column.name, refTable, refColumn);
      const cardinality = cardinalities.get(id) ?? '1:N';
      const [startMarker, endMarker] = markersFor(cardinality);
      edges.push({
        id,
        source: table.name,
        target: refTable,
        sourceHandle: `fk-${column.name}`,
        targetHandle: `pk-${refColumn}`,
        type: 'crowsfoot',
        label: cardinality,
        data: { cardinality, startMarker, endMarker },
        style: { stroke: EDGE_COLOR, strokeWidth: 1.5 },
        labelStyle: { fill: '#9ca3af', fontSize: 9 },
        labelBgStyle: { fill: '#1f2937', fillOpacity: 0.85 },
        labelBgPadding: [3, 1],
        labelBgBorderRadius: 0,
      });
      let set = referenced.get(refTable);
      if (!set) referenced.set(refTable, (set = new Set()));
      set.add(refColumn);
      let out = links.get(table.name);
      if (!out) links.set(table.name, (out = new Set()));
      out.add(refTable);
      // Not a multigraph: a second reference between the same two tables adds no layout edge.
      if (!large && !g.hasEdge(table.name, refTable)) g.setEdge(table.name, refTable);
    }
  }

  // Both give a node's top-left corner.
  let corner: (name: string, height: number) => { x: number; y: number };
  if (large) {
    const grid = gridPositions(tables, links, heights);
    corner = (name) => grid.get(name) ?? { x: 0, y: 0 };
  } else {
    dagre.layout(g);
    corner = (name, height) => {
      const placed = g.node(name) as { x?: number; y?: number } | undefined;
      return { x: (placed?.x ?? 0) - NODE_WIDTH / 2, y: (placed?.y ?? 0) - height / 2 };
    };
  }

  const nodes: TableNode[] = tables.map((table) => {
    const height = heights.get(table.name) ?? nodeHeight(table.columns.length);
    return {
      id: table.name,
      type: 'tableNode',
      position: corner(table.name, height),
      width: NODE_WIDTH,
      height,
      data: { table, referenced: [...(referenced.get(table.name) ?? [])] },
    };
  });
  return { nodes, edges };
}
