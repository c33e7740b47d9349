// Small marks for the engines and services: a coloured tile with a short monogram.
import type { PresetId } from '../../lib/provider-presets';

const MARKS: Record<PresetId, { text: string; bg: string; fg: string }> = {
  postgresql: { text: 'Pg', bg: '#336791', fg: '#fff' },
  mysql: { text: 'My', bg: '#00758f', fg: '#fff' },
  mariadb: { text: 'Ma', bg: '#c0765a', fg: '#fff' },
  sqlite: { text: 'Sq', bg: '#0f80cc', fg: '#fff' },
  redis: { text: 'R', bg: '#dc382d', fg: '#fff' },
  supabase: { text: 'Sb', bg: '#3ecf8e', fg: '#0a0a0b' },
  neon: { text: 'N', bg: '#00e599', fg: '#0a0a0b' },
  planetscale: { text: 'PS', bg: '#f4f4f5', fg: '#0a0a0b' },
};

const ENGINE_LABELS: Record<string, string> = {
  postgresql: 'PostgreSQL',
  mysql: 'MySQL',
  mariadb: 'MariaDB',
  sqlite: 'SQLite',
  redis: 'Redis',
};

export function ProviderLogo({ id, size = 24 }: { id: PresetId; size?: number }) {
  const mark = MARKS[id];
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false" className="kv-logo">
      <rect width="24" height="24" rx="6" fill={mark.bg} />
      <text
        x="12"
        y="12.5"
        textAnchor="middle"
        dominantBaseline="middle"
        fontSize={mark.text.length > 1 ? 10 : 13}
        fontWeight="700"
        fontFamily="'Outfit', sans-serif"
        fill={mark.fg}
      >
        {mark.text}
      </text>
    </svg>
  );
}

/** The form's engine, shown beside the name (it is set by a URI or a preset, not typed). */
export function EngineBadge({ engine }: { engine: string }) {
  const known = engine in ENGINE_LABELS;
  return (
    <span className="kv-engine" data-testid="engine-badge">
      {known && <ProviderLogo id={engine as PresetId} size={16} />}
      <span>{ENGINE_LABELS[engine] ?? engine}</span>
    </span>
  );
}
