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

  const byName = new Map<string, SchemaGraphTable>();
  const referenced = new Map<string, Set<string>>();
  const heights = new Map<string, number>();
  for (const table of tables) {
    byName.set(table.name, table);
    const height = nodeHeight(table.columns.length);
    heights.set(table.name, height);
    g.setNode(table.name, { width: NODE_WIDTH, height });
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
      // Not a multigraph: a second reference between the same two tables adds no layout edge.
      if (!g.hasEdge(table.name, refTable)) g.setEdge(table.name, refTable);
    }
  }

  dagre.layout(g);

  const nodes: TableNode[] = tables.map((table) => {
    const height = heights.get(table.name) ?? nodeHeight(table.columns.length);
    const placed = g.node(table.name) as { x?: number; y?: number } | undefined;
    const x = placed?.x ?? 0;
    const y = placed?.y ?? 0;
    return {
      id: table.name,
      type: 'tableNode',
      position: { x: x - NODE_WIDTH / 2, y: y - height / 2 },
      width: NODE_WIDTH,
      height,
      data: { table, referenced: [...(referenced.get(table.name) ?? [])] },
    };
  });
  return { nodes, edges };
}
