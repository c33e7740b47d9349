// The in-place editor of one cell: an input chosen by the column's type. It only produces a value
// (a text, or null for NULL) or cancels; what the value does is the grid's business.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import {
  checkCellValue,
  BAD_DATE_TEXT,
  BAD_DATETIME_TEXT,
  datetimeFromInput,
  datetimeInputText,
  isValidDateText,
  fkOptionMatches,
  isIntegerType,
  isMultiLineType,
  typeClass,
  type FkOption,
} from '../../../lib/table-grid';

export interface CellEditorProps {
  initialText: string;
  dataType: string;
  nullable: boolean;
  enumLabels?: readonly string[];
  fkOptions?: readonly FkOption[];
  fkPlaceholder?: string;
  /** The value, and whether the user left the text as the editor opened with it. */
  onCommit: (value: string | null, untouched: boolean) => void;
  onCancel: () => void;
}

const INPUT_TYPES = { date: 'date', time: 'time', number: 'number' } as const;

// The pickers' year field takes six digits unless bounded; the database's years end at 9999.
function dateBounds(kind: string): { min?: string; max?: string } {
  return kind === 'date' ? { min: '0001-01-01', max: '9999-12-31' } : {};
}

export function CellEditor(props: CellEditorProps) {
  const { initialText, dataType, nullable, enumLabels, fkOptions, fkPlaceholder, onCommit, onCancel } = props;
  const kind = typeClass(dataType);
  // A date-time is typed as text: the browser's picker spreads typed digits over its fields and
  // makes another date of them (a six-digit year) without a word.
  const shownInitial = kind === 'datetime' ? datetimeInputText(initialText) : initialText;
  const [text, setText] = useState(shownInitial);
  const [error, setError] = useState<string | null>(null);
  const done = useRef(false);
  const fieldRef = useRef<HTMLInputElement & HTMLTextAreaElement & HTMLSelectElement>(null);

  useEffect(() => {
    const el = fieldRef.current;
    if (!el) return;
    el.focus();
    if ('select' in el && typeof el.select === 'function' && el.tagName !== 'SELECT') {
      try {
        el.select();
      } catch {
        // Some input types have no text selection.
      }
    }
  }, []);

  const commitText = (raw: string) => {
    if (done.current) return;
    // A number input holding what is no number reports it as bad input and an empty value.
    const el: HTMLElement | null = fieldRef.current;
    if (el instanceof HTMLInputElement && el.type === 'number' && el.validity.badInput) {
      setError(isIntegerType(dataType) ? 'Enter a whole number' : 'Enter a number');
      return;
    }
    // A half-typed date reads as an empty value: refused, never taken for NULL.
    if (el instanceof HTMLInputElement && (kind === 'date' || kind === 'datetime') && el.validity.badInput) {
      setError(kind === 'date' ? BAD_DATE_TEXT : BAD_DATETIME_TEXT);
      return;
    }
    let value = raw;
    if (kind === 'datetime') value = raw === shownInitial ? initialText : datetimeFromInput(raw.trim(), initialText);
    // What the server holds is kept as it is (infinity, BC dates); anything typed must be a real moment.
    if ((kind === 'date' || kind === 'datetime') && raw !== shownInitial && raw.trim() !== '') {
      if (!isValidDateText(value, kind)) {
        setError(kind === 'date' ? BAD_DATE_TEXT : BAD_DATETIME_TEXT);
        return;
      }
    }
    const checked = checkCellValue(value, dataType, nullable);
    if (!checked.ok) {
      setError(checked.error);
      return;
    }
    done.current = true;
    onCommit(checked.value, raw === shownInitial);
  };
  const cancel = () => {
    if (done.current) return;
    done.current = true;
    onCancel();
  };

  const errorBox = error !== null && (
    <div className="kv-cell-editor__error" data-testid="cell-editor-error" role="alert">
      {error}
    </div>
  );

  const emptyLabel = nullable ? 'NULL' : '—';
  if ((enumLabels && enumLabels.length > 0) || kind === 'boolean') {
    const labels = enumLabels && enumLabels.length > 0 ? enumLabels : ['true', 'false'];
    return (
      <div className="kv-cell-editor">
        <select
          ref={fieldRef}
          className="kv-cell-editor__field"
          aria-label="Cell value"
          value={text}
          onChange={(event) => commitText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Escape') {
              event.stopPropagation();
              cancel();
            }
          }}
          onBlur={cancel}
        >
          <option value="">{emptyLabel}</option>
          {labels.map((l) => (
            <option key={l} value={l}>
              {l}
            </option>
          ))}
        </select>
        {errorBox}
      </div>
    );
  }

  if (fkOptions && fkOptions.length > 0) {
    return (
      <FkSearch
        fieldRef={fieldRef}
        text={text}
        setText={(t) => {
          setText(t);
          setError(null);
        }}
        options={fkOptions}
        placeholder={fkPlaceholder ?? 'Search…'}
        nullable={nullable}
        onCommit={commitText}
        onCancel={cancel}
        errorBox={errorBox}
      />
    );
  }

  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key === 'Escape') cancel();
    else if (event.key === 'Enter' && !(event.shiftKey && isMultiLineType(dataType))) {
      event.preventDefault();
      commitText(text);
    }
  };
  const common = {
    className: 'kv-cell-editor__field',
    'aria-label': 'Cell value',
    value: text,
    onKeyDown,
    onBlur: () => commitText(text),
    onChange: (event: { target: { value: string } }) => {
      setText(event.target.value);
      setError(null);
    },
  };
  const typed = kind !== 'text' && kind !== 'datetime' ? INPUT_TYPES[kind] : null;
  const step = kind === 'number' ? (isIntegerType(dataType) ? '1' : 'any') : undefined;
  const placeholder = nullable && text === '' ? 'NULL' : kind === 'datetime' ? 'YYYY-MM-DD HH:MM:SS' : undefined;
  return (
    <div className="kv-cell-editor">
      {typed ? (
        <input ref={fieldRef} type={typed} step={step} {...dateBounds(kind)} {...common} />
      ) : isMultiLineType(dataType) ? (
        <textarea ref={fieldRef} rows={3} placeholder={nullable && text === '' ? 'NULL' : undefined} {...common} />
      ) : (
        <input ref={fieldRef} type="text" placeholder={placeholder} {...common} />
      )}
      {errorBox}
    </div>
  );
}

interface FkSearchProps {
  fieldRef: React.RefObject<(HTMLInputElement & HTMLTextAreaElement & HTMLSelectElement) | null>;
  text: string;
  setText: (text: string) => void;
  options: readonly FkOption[];
  placeholder: string;
  nullable: boolean;
  onCommit: (text: string) => void;
  onCancel: () => void;
  errorBox: React.ReactNode;
}

const LIST_WIDTH = 360;

function FkSearch({
  fieldRef,
  text,
  setText,
  options,
  placeholder,
  nullable,
  onCommit,
  onCancel,
  errorBox,
}: FkSearchProps) {
  const [search, setSearch] = useState(text);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const matches = options.filter((o) => fkOptionMatches(o, search));
  useLayoutEffect(() => {
    const rect = fieldRef.current?.getBoundingClientRect();
    if (!rect) return;
    const maxLeft = window.innerWidth - 16 - LIST_WIDTH;
    setPos({ left: Math.max(16, Math.min(rect.left, maxLeft)), top: rect.bottom + 4 });
  }, [fieldRef]);
  const choose = (value: string) => onCommit(value);
  return (
    <div className="kv-cell-editor">
      <input
        ref={fieldRef}
        type="text"
        className="kv-cell-editor__field"
        aria-label="Search foreign key options"
        placeholder={placeholder}
        value={search}
        onChange={(event) => {
          setSearch(event.target.value);
          setText(event.target.value);
        }}
        onKeyDown={(event) => {
          event.stopPropagation();
          if (event.key === 'Escape') onCancel();
          else if (event.key === 'Enter') {
            event.preventDefault();
            choose(matches[0]?.value ?? search);
          }
        }}
        onBlur={onCancel}
      />
      {errorBox}
      {createPortal(
        <div
          className="kv-fk-options"
          data-testid="fk-options"
          role="listbox"
          aria-label="Foreign key options"
          style={pos ? { left: pos.left, top: pos.top } : undefined}
          // Choosing with the mouse must not blur the search first.
          onMouseDown={(event) => event.preventDefault()}
        >
          {nullable && (
            <div role="option" aria-selected={false} className="kv-fk-options__item" onClick={() => choose('')}>
              <em>NULL</em>
            </div>
          )}
          {matches.length === 0 && <div className="kv-fk-options__none">No matches</div>}
          {matches.map((o) => (
            <div
              key={o.value}
              role="option"
              aria-selected={false}
              className="kv-fk-options__item"
              onClick={() => choose(o.value)}
            >
              {o.cells.length > 0
                ? o.cells.slice(0, 4).map((c) => (
                    <span key={c.name} className="kv-fk-options__cell">
                      {c.value === '' ? <em>NULL</em> : c.value}
                    </span>
                  ))
                : o.label}
            </div>
          ))}
        </div>,
        document.body,
      )}
    </div>
  );
}
