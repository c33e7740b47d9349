// A relationship line: an orthogonal path with rounded corners, a crow's-foot or bar at each end,
// and the cardinality label.
import { BaseEdge, getSmoothStepPath, useViewportStore, type EdgeProps, type ViewportStore } from '@xyflow/react';
import { memo, useCallback, useContext, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { EDGE_COLOR, type CrowsFootEdge, type MarkerKind } from './layout-schema-graph';
import { AllColumnsShown, readable } from './TableNodeView';

/** Marker strokes at (x, y), opening away from the node in `direction` (+1 right, -1 left). */
export function markerPath(kind: MarkerKind, x: number, y: number, direction: 1 | -1): string {
  if (kind === 'one') return `M ${x} ${y - 10} L ${x} ${y + 10}`;
  if (kind === 'many') {
    const tip = x + 10 * direction;
    return `M ${x} ${y - 6} L ${tip} ${y} M ${x} ${y} L ${tip} ${y} M ${x} ${y + 6} L ${tip} ${y}`;
  }
  return '';
}

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// A diagram has thousands of labels but a handful of texts: each text and size is measured once,
// not once per edge (measuring every label forced a layout and a second drawing of every edge).
const labelBoxes = new Map<string, Box>();

function labelKey(label: string, style: CSSProperties | undefined): string {
  return `${String(style?.fontSize ?? '')}|${String(style?.fontFamily ?? '')}|${label}`;
}

interface EdgeLabelProps {
  x: number;
  y: number;
  label: string;
  labelStyle?: CSSProperties;
  labelShowBg?: boolean;
  labelBgStyle?: CSSProperties;
  labelBgPadding?: [number, number];
  labelBgBorderRadius?: number;
}

/** The cardinality text on its background, centred on the edge's middle. */
function EdgeLabel({
  x,
  y,
  label,
  labelStyle,
  labelShowBg = true,
  labelBgStyle,
  labelBgPadding = [2, 4],
  labelBgBorderRadius = 2,
}: EdgeLabelProps) {
  const key = labelKey(label, labelStyle);
  const [measured, setMeasured] = useState<Box | undefined>(undefined);
  const box = labelBoxes.get(key) ?? measured;
  const text = useRef<SVGTextElement>(null);
  useLayoutEffect(() => {
    if (box || !text.current) return;
    // Edges drawn in the same frame: the first one measures for the others.
    let found = labelBoxes.get(key);
    if (!found) {
      const { x: bx, y: by, width, height } = text.current.getBBox();
      found = { x: bx, y: by, width, height };
      // Without layout (tests) there is nothing worth keeping.
      if (width > 0) labelBoxes.set(key, found);
    }
    setMeasured(found);
  }, [box, key]);
  const width = box?.width ?? 0;
  const height = box?.height ?? 0;
  return (
    <g
      transform={`translate(${x - width / 2} ${y - height / 2})`}
      className="react-flow__edge-textwrapper"
      visibility={width ? 'visible' : 'hidden'}
    >
      {labelShowBg && (
        <rect
          width={width + 2 * labelBgPadding[0]}
          x={-labelBgPadding[0]}
          y={-labelBgPadding[1]}
          height={height + 2 * labelBgPadding[1]}
          className="react-flow__edge-textbg"
          style={labelBgStyle}
          rx={labelBgBorderRadius}
          ry={labelBgBorderRadius}
        />
      )}
      <text className="react-flow__edge-text" y={height / 2} dy="0.3em" ref={text} style={labelStyle}>
        {label}
      </text>
    </g>
  );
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
  // Thousands of labels a pixel high are not drawn; one near the view at a readable zoom is.
  const exporting = useContext(AllColumnsShown);
  const near = useViewportStore(
    useCallback((view: ViewportStore) => readable(view, labelX, labelY, 0, 0), [labelX, labelY]),
  );
  const markerStyle = {
    stroke,
    strokeWidth: 2,
    strokeLinecap: 'round' as const,
    fill: 'none',
    opacity: style?.opacity,
  };
  return (
    <>
      <BaseEdge id={id} path={path} style={{ strokeWidth: 1.5, ...style, stroke }} />
      {(exporting || near) && typeof props.label === 'string' && props.label !== '' && (
        <EdgeLabel
          x={labelX}
          y={labelY}
          label={props.label}
          labelStyle={props.labelStyle}
          labelShowBg={props.labelShowBg}
          labelBgStyle={props.labelBgStyle}
          labelBgPadding={props.labelBgPadding}
          labelBgBorderRadius={props.labelBgBorderRadius}
        />
      )}
      {start && <path d={start} style={markerStyle} data-marker={`start-${data?.startMarker}`} />}
      {end && <path d={end} style={markerStyle} data-marker={`end-${data?.endMarker}`} />}
    </>
  );
}

export const CrowsFootEdgeView = memo(CrowsFootEdgeViewInner);
