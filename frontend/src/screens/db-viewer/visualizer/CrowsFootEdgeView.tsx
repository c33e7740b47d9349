// A relationship line: an orthogonal path with rounded corners, a crow's-foot or bar at each end,
// and the cardinality label.
import { BaseEdge, getSmoothStepPath, type EdgeProps } from '@xyflow/react';
import { memo } from 'react';
import { EDGE_COLOR, type CrowsFootEdge, type MarkerKind } from './layout-schema-graph';

/** Marker strokes at (x, y), opening away from the node in `direction` (+1 right, -1 left). */
export function markerPath(kind: MarkerKind, x: number, y: number, direction: 1 | -1): string {
  if (kind === 'one') return `M ${x} ${y - 10} L ${x} ${y + 10}`;
  if (kind === 'many') {
    const tip = x + 10 * direction;
    return `M ${x} ${y - 6} L ${tip} ${y} M ${x} ${y} L ${tip} ${y} M ${x} ${y + 6} L ${tip} ${y}`;
  }
  return '';
}

function CrowsFootEdgeViewInner(props: EdgeProps<CrowsFootEdge>) {
  const { id, sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition, data, style } = props;
  const [path, labelX, labelY] = getSmoothStepPath({
    sourceX,
    sourceY,
    sourcePosition,
    targetX,
    targetY,
    targetPosition,
    borderRadius: 8,
  });
  const stroke = typeof style?.stroke === 'string' ? style.stroke : EDGE_COLOR;
  const start = markerPath(data?.startMarker ?? 'none', sourceX + 4, sourceY, 1);
  const end = markerPath(data?.endMarker ?? 'none', targetX - 4, targetY, -1);
  const markerStyle = {
    stroke,
    strokeWidth: 2,
    strokeLinecap: 'round' as const,
    fill: 'none',
    opacity: style?.opacity,
  };
  return (
    <>
      <BaseEdge
        id={id}
        path={path}
        style={{ strokeWidth: 1.5, ...style, stroke }}
        label={props.label}
        labelX={labelX}
        labelY={labelY}
        labelStyle={props.labelStyle}
        labelShowBg={props.labelShowBg}
        labelBgStyle={props.labelBgStyle}
        labelBgPadding={props.labelBgPadding}
        labelBgBorderRadius={props.labelBgBorderRadius}
      />
      {start && <path d={start} style={markerStyle} data-marker={`start-${data?.startMarker}`} />}
      {end && <path d={end} style={markerStyle} data-marker={`end-${data?.endMarker}`} />}
    </>
  );
}

export const CrowsFootEdgeView = memo(CrowsFootEdgeViewInner);
