import { Menu } from '../../../components/Menu';
import type { ColumnInfo } from '../../../ipc';
import { CheckIcon, ColumnIcon } from '../viewer-icons';

export interface ColumnMenuProps {
  columns: ColumnInfo[];
  hidden: readonly string[];
  onToggle: (name: string) => void;
}

/** "Show/hide columns": one entry per column, ticked while it is shown. */
export function ColumnMenu({ columns, hidden, onToggle }: ColumnMenuProps) {
  return (
    <Menu
      label="Visible columns"
      className="kv-history"
      trigger={() => <ColumnIcon size={14} />}
      triggerClassName={(open) => `kv-vbtn${open ? ' kv-vbtn--on' : ''}`}
      triggerLabel="Show/hide columns"
      tooltip="Show/hide columns"
      disabled={columns.length === 0}
      popupClassName="kv-history__dropdown kv-column-menu"
      closeOnEscape
    >
      {() => (
        <>
          <div className="kv-column-menu__title">Visible columns</div>
          {columns.map((c) => {
            const shown = !hidden.includes(c.name);
            return (
              <button
                key={c.name}
                type="button"
                role="menuitemcheckbox"
                aria-checked={shown}
                className="kv-column-menu__item"
                onClick={() => onToggle(c.name)}
              >
                <span className="kv-column-menu__tick">{shown && <CheckIcon size={12} />}</span>
                {c.name}
              </button>
            );
          })}
        </>
      )}
    </Menu>
  );
}
