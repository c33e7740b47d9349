// Splits a laid-out diagram into steps the canvas draws one frame after another: drawing a large
// schema in one go holds the page for seconds.
import { getNodesBounds, getViewportForBounds, type Edge, type Node, type Viewport } from '@xyflow/react';

/** Tables drawn in one frame. */
export const DRAW_BATCH = 100;

export interface DrawStep<N, E> {
  nodes: N[];
  edges: E[];
}

/**
 * The nodes in their order, `size` a step; each edge in the step that draws the later of its two
 * ends, so no edge waits on a missing node. An edge naming no node comes last.
 */
export function drawSteps<N extends Pick<Node, 'id'>, E extends Pick<Edge, 'source' | 'target'>>(
  nodes: readonly N[],
  edges: readonly E[],
  size: number,
): DrawStep<N, E>[] {
  const per = Math.max(1, Math.floor(size));
  const steps: DrawStep<N, E>[] = [];
  const stepOf = new Map<string, number>();
  nodes.forEach((node, i) => {
    const k = Math.floor(i / per);
    if (k === steps.length) steps.push({ nodes: [], edges: [] });
    steps[k]!.nodes.push(node);
    stepOf.set(node.id, k);
  });
  if (steps.length === 0) steps.push({ nodes: [], edges: [] });
  const last = steps.length - 1;
  for (const edge of edges) {
    const from = stepOf.get(edge.source);
    const to = stepOf.get(edge.target);
    const k = from === undefined || to === undefined ? last : Math.max(from, to);
    steps[k]!.edges.push(edge);
  }
  return steps;
}

/** The view that fits every node, as the canvas's own fit would give once all were drawn. */
export function fittedViewport(
  nodes: readonly Node[],
  width: number,
  height: number,
  minZoom: number,
  maxZoom: number,
): Viewport {
  if (nodes.length === 0 || width <= 0 || height <= 0) return { x: 0, y: 0, zoom: 1 };
  return getViewportForBounds(getNodesBounds([...nodes]), width, height, minZoom, maxZoom, '5%');
}
