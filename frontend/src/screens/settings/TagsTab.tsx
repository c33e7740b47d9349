// Creating, renaming, recolouring, deleting and ordering tags.
import { useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { Button } from '../../components/Button';
import { TextInput } from '../../components/TextInput';
import type { Tag } from '../../ipc';
import { orderedTags, useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { ArrowDownIcon, ArrowUpIcon, CheckIcon, GripVerticalIcon, PencilIcon, TrashIcon, XIcon } from '../home';
import { baseTagOrder, moveInOrder, TAG_COLORS } from './settings-model';

const EMPTY_TAG_NAME = 'Tag name must not be empty';
const DRAG_ACTIVATION_PX = 5;

function Swatches({ value, onChange, size }: { value: string; onChange: (color: string) => void; size: 'md' | 'sm' }) {
  return (
    <div className="kv-swatches" role="radiogroup" aria-label="Tag color">
      {TAG_COLORS.map((color) => (
        <button
          key={color}
          type="button"
          role="radio"
          aria-checked={value === color}
          aria-label={color}
          className={`kv-swatch kv-swatch--${size}${value === color ? ' kv-swatch--on' : ''}`}
          style={{ background: color }}
          onClick={() => onChange(color)}
        />
      ))}
    </div>
  );
}

function NewTagRow() {
  const [name, setName] = useState('');
  const [color, setColor] = useState<string>(TAG_COLORS[0]);
  const add = async () => {
    const trimmed = name.trim();
    if (trimmed === '') {
      notify(EMPTY_TAG_NAME, 'error');
      return;
    }
    try {
      await useConnectionsStore.getState().createTag({ name: trimmed, color });
      setName('');
      setColor(TAG_COLORS[0]);
    } catch (reason) {
      notify(`Failed to create tag: ${String(reason)}`, 'error');
    }
  };
  return (
    <div className="kv-settings__new-tag">
      <TextInput
        value={name}
        onChange={setName}
        placeholder="Tag name"
        aria-label="New tag name"
        onKeyDown={(event) => {
          if (event.key === 'Enter') void add();
        }}
      />
      <Swatches value={color} onChange={setColor} size="md" />
      <Button onClick={() => void add()}>Add</Button>
    </div>
  );
}

function EditRow({ tag, onDone }: { tag: Tag; onDone: () => void }) {
  const [name, setName] = useState(tag.name);
  const [color, setColor] = useState(tag.color);
  const save = async () => {
    const trimmed = name.trim();
    if (trimmed === '') {
      notify(EMPTY_TAG_NAME, 'error');
      return;
    }
    try {
      await useConnectionsStore.getState().updateTag(tag.id, { name: trimmed, color });
      onDone();
    } catch (reason) {
      notify(`Failed to update tag: ${String(reason)}`, 'error');
    }
  };
  return (
    <div className="kv-settings__tag-edit">
      <TextInput
        value={name}
        onChange={setName}
        aria-label="Tag name"
        autoFocus
        onKeyDown={(event) => {
          if (event.key === 'Enter') void save();
          if (event.key === 'Escape') onDone();
        }}
      />
      <Swatches value={color} onChange={setColor} size="sm" />
      <Button variant="primary" aria-label="Save tag" onClick={() => void save()}>
        <CheckIcon size={14} />
      </Button>
      <Button variant="ghost" aria-label="Cancel editing" onClick={onDone}>
        <XIcon size={14} />
      </Button>
    </div>
  );
}

export function TagsTab() {
  const tags = useConnectionsStore((s) => s.tags);
  const tagOrder = useConnectionsStore((s) => s.tagOrder);
  const rows = orderedTags(tags, tagOrder);
  const [editingId, setEditingId] = useState<string | null>(null);
  // Row being dragged and the row it would land on (pointer or keyboard).
  const [drag, setDrag] = useState<{ id: string; overId: string; keyboard: boolean } | null>(null);
  const listRef = useRef<HTMLUListElement>(null);

  const saveOrder = async (order: string[]) => {
    try {
      await useConnectionsStore.getState().setTagOrder(order);
    } catch (reason) {
      notify(`Failed to reorder tags: ${String(reason)}`, 'error');
    }
  };

  const base = () =>
    baseTagOrder(
      useConnectionsStore.getState().tagOrder,
      rows.map((t) => t.id),
    );

  const swapWith = (id: string, neighbourId: string) => {
    const order = base();
    const a = order.indexOf(id);
    const b = order.indexOf(neighbourId);
    if (a < 0 || b < 0) return;
    order[a] = neighbourId;
    order[b] = id;
    void saveOrder(order);
  };

  const dropOn = (id: string, overId: string) => {
    if (id === overId) return;
    const order = base();
    const from = order.indexOf(id);
    const to = order.indexOf(overId);
    if (from < 0 || to < 0) return;
    void saveOrder(moveInOrder(order, from, to));
  };

  const remove = async (tag: Tag) => {
    try {
      await useConnectionsStore.getState().deleteTag(tag.id);
      notify(`Deleted tag "${tag.name}"`, 'info');
    } catch (reason) {
      notify(`Failed to delete tag: ${String(reason)}`, 'error');
    }
  };

  const rowIdAt = (x: number, y: number): string | null => {
    const el = document.elementFromPoint(x, y);
    const row = el instanceof Element ? el.closest<HTMLElement>('[data-tag-row]') : null;
    return row && listRef.current?.contains(row) ? (row.dataset.tagRow ?? null) : null;
  };

  const startPointerDrag = (event: ReactPointerEvent, id: string) => {
    if (event.button !== 0) return;
    const start = { x: event.clientX, y: event.clientY };
    let active = false;
    let over = id;
    const onMove = (ev: PointerEvent) => {
      if (!active) {
        if (Math.hypot(ev.clientX - start.x, ev.clientY - start.y) < DRAG_ACTIVATION_PX) return;
        active = true;
      }
      ev.preventDefault();
      over = rowIdAt(ev.clientX, ev.clientY) ?? over;
      setDrag({ id, overId: over, keyboard: false });
    };
    const end = (drop: boolean) => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      setDrag(null);
      if (drop && active) dropOn(id, over);
    };
    const onUp = () => end(true);
    const onCancel = () => end(false);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
  };

  // Keyboard dragging: Space or Enter picks the row up, the arrows choose the place, Space or
  // Enter drops it there and Escape puts it back.
  const onHandleKey = (event: KeyboardEvent, id: string) => {
    const ids = rows.map((t) => t.id);
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      if (drag?.keyboard && drag.id === id) {
        setDrag(null);
        dropOn(id, drag.overId);
      } else {
        setDrag({ id, overId: id, keyboard: true });
      }
    } else if (drag?.keyboard && drag.id === id && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
      event.preventDefault();
      const at = ids.indexOf(drag.overId);
      const next = ids[Math.min(ids.length - 1, Math.max(0, at + (event.key === 'ArrowUp' ? -1 : 1)))];
      if (next) setDrag({ ...drag, overId: next });
    } else if (event.key === 'Escape' && drag) {
      event.preventDefault();
      setDrag(null);
    }
  };

  return (
    <div className="kv-settings__sections">
      <section className="kv-settings__section">
        <NewTagRow />
      </section>
      <section className="kv-settings__section">
        <h3 className="kv-settings__section-title">Manage tags</h3>
        {rows.length === 0 ? (
          <p className="kv-settings__empty">No tags yet. Create one above.</p>
        ) : (
          <ul className="kv-settings__tags" ref={listRef} aria-label="Tags">
            {rows.map((tag, index) => (
              <li
                key={tag.id}
                data-tag-row={tag.id}
                className={[
                  'kv-settings__tag',
                  drag?.id === tag.id && 'kv-settings__tag--dragging',
                  drag && drag.overId === tag.id && drag.id !== tag.id && 'kv-settings__tag--over',
                ]
                  .filter(Boolean)
                  .join(' ')}
              >
                {editingId === tag.id ? (
                  <EditRow tag={tag} onDone={() => setEditingId(null)} />
                ) : (
                  <>
                    <button
                      type="button"
                      className="kv-settings__grip"
                      aria-label={`Drag ${tag.name}`}
                      aria-pressed={drag?.keyboard === true && drag.id === tag.id}
                      onPointerDown={(event) => startPointerDrag(event, tag.id)}
                      onKeyDown={(event) => onHandleKey(event, tag.id)}
                    >
                      <GripVerticalIcon size={14} />
                    </button>
                    <button
                      type="button"
                      className="kv-icon-button"
                      aria-label="Move tag up"
                      title="Move tag up"
                      disabled={index === 0}
                      onClick={() => swapWith(tag.id, rows[index - 1]?.id ?? tag.id)}
                    >
                      <ArrowUpIcon size={14} />
                    </button>
                    <button
                      type="button"
                      className="kv-icon-button"
                      aria-label="Move tag down"
                      title="Move tag down"
                      disabled={index === rows.length - 1}
                      onClick={() => swapWith(tag.id, rows[index + 1]?.id ?? tag.id)}
                    >
                      <ArrowDownIcon size={14} />
                    </button>
                    <span className="kv-dot" style={{ background: tag.color }} />
                    <span className="kv-settings__tag-name">{tag.name}</span>
                    <Button variant="ghost" onClick={() => setEditingId(tag.id)}>
                      <PencilIcon size={12} />
                      Edit
                    </Button>
                    <button
                      type="button"
                      className="kv-icon-button kv-icon-button--danger"
                      aria-label={`Delete tag ${tag.name}`}
                      title="Delete tag"
                      onClick={() => void remove(tag)}
                    >
                      <TrashIcon size={14} />
                    </button>
                  </>
                )}
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
