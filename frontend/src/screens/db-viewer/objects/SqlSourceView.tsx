// Read-only, line-numbered and coloured SQL: a definition or a routine's source. Long sources show
// their first lines until the user asks for all of them.
import { useMemo, useState } from 'react';
import { tokenizeSqlLine } from '../../../lib/sql-tokenize';

export const SOURCE_PREVIEW_LINES = 60;

export function SqlSourceView({ source }: { source: string }) {
  const [expanded, setExpanded] = useState(false);
  const lines = useMemo(() => source.split('\n'), [source]);
  const shown = expanded ? lines : lines.slice(0, SOURCE_PREVIEW_LINES);
  const width = String(shown.length).length;
  return (
    <div className="kv-source" data-testid="sql-source">
      <div className="kv-source__scroll">
        <table className="kv-source__lines">
          <tbody>
            {shown.map((line, i) => (
              <tr key={i}>
                <td className="kv-source__number" style={{ minWidth: `${width + 1}ch` }}>
                  {i + 1}
                </td>
                <td className="kv-source__code">
                  {line.trim() === ''
                    ? ' '
                    : tokenizeSqlLine(line).map((token, j) => (
                        <span key={j} className={`kv-sql kv-sql--${token.kind}`}>
                          {token.text}
                        </span>
                      ))}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {!expanded && lines.length > SOURCE_PREVIEW_LINES && (
        <button type="button" className="kv-source__toggle" onClick={() => setExpanded(true)}>
          {`Show all ${lines.length} lines…`}
        </button>
      )}
      {expanded && lines.length > SOURCE_PREVIEW_LINES && (
        <button type="button" className="kv-source__toggle" onClick={() => setExpanded(false)}>
          Collapse
        </button>
      )}
    </div>
  );
}
