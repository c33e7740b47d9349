import { describe, expect, it } from 'vitest';
import type { SchemaGraphColumn, SchemaGraphRelationship, SchemaGraphTable } from '../../../ipc';
import { GRID_LAYOUT_FROM, layoutSchemaGraph, markersFor, nodeHeight, NODE_WIDTH } from './layout-schema-graph';

function col(name: string, extra: Partial<SchemaGraphColumn> = {}): SchemaGraphColumn {
  return {
    name,
    data_type: 'integer',
    is_pk: false,
    is_fk: false,
    is_unique: false,
    is_nullable: true,
    fk_ref: null,
    ...extra,
  };
}

function fk(name: string, table: string, column = 'id', schema = 'public'): SchemaGraphColumn {
  return col(name, { is_fk: true, fk_ref: [schema, table, column] });
}

function table(name: string, columns: SchemaGraphColumn[], schema = 'public'): SchemaGraphTable {
  return { name, schema, table_type: 'BASE TABLE', columns };
}

function rel(source: string, column: string, target: string, cardinality: string, targetColumn = 'id') {
  const r: SchemaGraphRelationship = {
    source_schema: 'public',
    source_table: source,
    source_column: column,
    target_schema: 'public',
    target_table: target,
    target_column: targetColumn,
    cardinality,
  };
  return r;
}

const pk = (name = 'id') => col(name, { is_pk: true, is_unique: true, is_nullable: false });

describe('layoutSchemaGraph', () => {
  it('makes one node per table in answer order, sized by its column count, centred on the layout', () => {
    const ten = Array.from({ length: 9 }, (_, i) => col(`c${i}`));
    const { nodes } = layoutSchemaGraph([table('wide', [pk(), ...ten]), table('one', [pk()])], []);
    expect(nodes.map((n) => n.id)).toEqual(['wide', 'one']);
    expect(nodes[0]).toMatchObject({ type: 'tableNode', width: 240, height: 316 });
    expect(nodes[1]?.height).toBe(nodeHeight(1));
    expect(nodeHeight(10)).toBe(316);
    // Two unconnected nodes share the top layer: margins of 40, 60 between them.
    const [a, b] = nodes;
    expect(a?.position.x).toBe(40);
    expect(b?.position.x).toBe(40 + 240 + 60);
    // Centred vertically on the layer of the taller node.
    expect(a?.position.y).toBe(40);
    expect(b?.position.y).toBe(40 + 316 / 2 - nodeHeight(1) / 2);
    expect(a?.data.table.name).toBe('wide');
  });

  it('puts a referenced table a layer above its referencing table', () => {
    const { nodes } = layoutSchemaGraph(
      [table('child', [pk(), fk('parent_id', 'parent')]), table('parent', [pk()])],
      [rel('child', 'parent_id', 'parent', '1:N')],
    );
    const child = nodes.find((n) => n.id === 'child');
    const parent = nodes.find((n) => n.id === 'parent');
    // Layers run from the source of an edge to its target, 100 apart.
    expect(parent!.position.y).toBe(child!.position.y + nodeHeight(2) + 100);
  });

  it('draws one edge per foreign-key column with handles, markers and the cardinality', () => {
    const tables = [
      table('orders', [pk(), fk('customer_id', 'customer'), fk('note_id', 'note'), fk('remote', 'x', 'id', 'other')]),
      table('customer', [pk()]),
      table('note', [pk(), col('code', { is_unique: true })]),
      table('ext', [fk('id', 'customer'), fk('code', 'note', 'code')]),
    ];
    const { nodes, edges } = layoutSchemaGraph(tables, [
      rel('orders', 'customer_id', 'customer', '0..N'),
      rel('ext', 'id', 'customer', '1:1'),
      rel('ext', 'code', 'note', 'weird', 'code'),
    ]);
    // The reference into another schema is not drawn; the one without a relationship is "1:N".
    expect(edges.map((e) => [e.id, e.label])).toEqual([
      ['orders.customer_id->customer.id', '0..N'],
      ['orders.note_id->note.id', '1:N'],
      ['ext.id->customer.id', '1:1'],
      ['ext.code->note.code', 'weird'],
    ]);
    expect(edges[0]).toMatchObject({
      source: 'orders',
      target: 'customer',
      sourceHandle: 'fk-customer_id',
      targetHandle: 'pk-id',
      type: 'crowsfoot',
      data: { cardinality: '0..N', startMarker: 'many', endMarker: 'one' },
      style: { stroke: '#3b82f6', strokeWidth: 1.5 },
      labelStyle: { fill: '#9ca3af', fontSize: 9 },
      labelBgStyle: { fill: '#1f2937', fillOpacity: 0.85 },
      labelBgPadding: [3, 1],
      labelBgBorderRadius: 0,
    });
    expect(edges[3]?.data).toEqual({ cardinality: 'weird', startMarker: 'none', endMarker: 'none' });
    // A column that an edge ends at without being a key still gets a connection point.
    expect(nodes.find((n) => n.id === 'note')?.data.referenced.sort()).toEqual(['code', 'id']);
  });

  it('needs no second layout edge for two references between the same tables, and keeps a self reference', () => {
    const tables = [
      table('flight', [pk(), fk('from_id', 'airport'), fk('to_id', 'airport'), fk('next_id', 'flight')]),
      table('airport', [pk()]),
    ];
    const { nodes, edges } = layoutSchemaGraph(tables, []);
    expect(edges).toHaveLength(3);
    expect(edges[2]).toMatchObject({ source: 'flight', target: 'flight', sourceHandle: 'fk-next_id' });
    expect(nodes.every((n) => Number.isFinite(n.position.x) && Number.isFinite(n.position.y))).toBe(true);
  });

  // A large schema is placed in a grid in layer order; a long chain of references was the layered
  // layout's worst case.
  it.each([
    ['a chain', false],
    ['a chain closed into a cycle', true],
  ])('places %s of many tables in a grid, referencing tables first, none overlapping', (_, cycle) => {
    const n = GRID_LAYOUT_FROM * 2;
    const tables = Array.from({ length: n }, (_, i) =>
      table(
        `t${i}`,
        i === 0 ? (cycle ? [pk(), fk('prev_id', `t${n - 1}`)] : [pk()]) : [pk(), fk('prev_id', `t${i - 1}`)],
      ),
    );
    const { nodes, edges } = layoutSchemaGraph(tables, []);
    expect(edges).toHaveLength(cycle ? n : n - 1);
    const at = new Map(nodes.map((node) => [node.id, node.position]));
    const reading = (name: string) => {
      const p = at.get(name)!;
      return [p.y, p.x] as const;
    };
    const before = (a: string, b: string) => {
      const [ya, xa] = reading(a);
      const [yb, xb] = reading(b);
      return ya < yb || (ya === yb && xa < xb);
    };
    if (!cycle) for (let i = 1; i < n; i++) expect(before(`t${i}`, `t${i - 1}`)).toBe(true);
    const spots = new Set(nodes.map((node) => `${node.position.x},${node.position.y}`));
    expect(spots.size).toBe(n);
    for (const a of nodes)
      for (const b of nodes) {
        if (a === b || a.position.y !== b.position.y) continue;
        expect(Math.abs(a.position.x - b.position.x)).toBeGreaterThanOrEqual(NODE_WIDTH);
      }
    const rows = [...new Set(nodes.map((node) => node.position.y))].sort((x, y) => x - y);
    for (let r = 1; r < rows.length; r++) expect(rows[r]! - rows[r - 1]!).toBeGreaterThanOrEqual(nodeHeight(2));
  });

  it('lays out an empty graph', () => {
    expect(layoutSchemaGraph([], [])).toEqual({ nodes: [], edges: [] });
  });
});

describe('markersFor', () => {
  it.each([
    ['1:1', 'one', 'one'],
    ['0..1:0..1', 'one', 'one'],
    ['1:N', 'many', 'one'],
    ['0..N', 'many', 'one'],
    ['N:M', 'many', 'many'],
    ['toString', 'none', 'none'],
    ['', 'none', 'none'],
  ])('%s', (cardinality, start, end) => {
    expect(markersFor(cardinality)).toEqual([start, end]);
  });
});
