// The "Relationships" key: one sample line per kind; the selected edge's kind stands out.
import type { MarkerKind } from './layout-schema-graph';
import { ChevronDownIcon } from '../viewer-icons';
import { ChevronUpIcon } from './visualizer-icons';

export const SELECTED_COLOR = '#f59e0b';

interface LegendRow {
  cardinality: string;
  color: string;
  text: string;
  start: MarkerKind;
  end: MarkerKind;
}

export const LEGEND_ROWS: readonly LegendRow[] = [
  { cardinality: '1:1', color: '#22c55e', text: 'One-to-One', start: 'one', end: 'one' },
  { cardinality: '1:N', color: '#3b82f6', text: 'One-to-Many', start: 'many', end: 'one' },
  { cardinality: 'N:M', color: '#f59e0b', text: 'Many-to-Many', start: 'many', end: 'many' },
];

/** A marker of the 36 by 12 sample at x, opening inwards (`direction` +1 at the start, -1 at the end). */
function sampleMarker(kind: MarkerKind, x: number, direction: 1 | -1): string {
  if (kind === 'one') return `M ${x} 2 L ${x} 10`;
  if (kind === 'many') {
    const tip = x + 6 * direction;
    return `M ${x} 3 L ${tip} 6 M ${x} 6 L ${tip} 6 M ${x} 9 L ${tip} 6`;
  }
  return '';
}

export interface RelationshipLegendProps {
  open: boolean;
  onToggle: () => void;
  /** Cardinality of the selected edge, or null. */
  selected: string | null;
}

export function RelationshipLegend({ open, onToggle, selected }: RelationshipLegendProps) {
  return (
    <div className="kv-vis-legend" data-testid="relationship-legend">
      <button type="button" className="kv-vis-legend__head" aria-expanded={open} onClick={onToggle}>
        <span>Relationships</span>
        {open ? <ChevronUpIcon size={12} /> : <ChevronDownIcon size={12} />}
      </button>
      {open &&
        LEGEND_ROWS.map((row) => {
          const active = selected !== null && selected === row.cardinality;
          const faded = selected !== null && !active;
          const color = active ? SELECTED_COLOR : row.color;
          const width = active ? 2 : 1.5;
          return (
            <div
              key={row.cardinality}
              className={`kv-vis-legend__row${active ? ' kv-vis-legend__row--active' : ''}`}
              style={{ opacity: faded ? 0.2 : 1 }}
              data-cardinality={row.cardinality}
            >
              <svg width={36} height={12} viewBox="0 0 36 12" aria-hidden="true">
                <g stroke={color} strokeWidth={width} strokeLinecap="round" fill="none">
                  <path d="M 6 6 L 30 6" />
                  <path d={sampleMarker(row.start, 6, 1)} />
                  <path d={sampleMarker(row.end, 30, -1)} />
                </g>
              </svg>
              <span>{row.text}</span>
            </div>
          );
        })}
    </div>
  );
}
