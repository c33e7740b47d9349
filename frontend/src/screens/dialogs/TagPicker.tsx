// Choosing tags for a folder or a connection, with a small creator for the very first tag.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { TextInput } from '../../components/TextInput';
import type { Tag } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { CheckIcon } from './dialog-icons';
import './dialogs.css';

export const TAG_COLORS = [
  '#ef4444',
  '#f97316',
  '#eab308',
  '#22c55e',
  '#06b6d4',
  '#3b82f6',
  '#8b5cf6',
  '#d946ef',
  '#ec4899',
  '#6b7280',
] as const;

export const DEFAULT_TAG_COLOR = '#8b5cf6';

export interface TagPickerProps {
  /** The tags to offer, in the order to show them. */
  tags: readonly Tag[];
  selectedIds: readonly string[];
  onToggle: (tagId: string) => void;
}

function TagCreator({ onCreated, onClose }: { onCreated: (tagId: string) => void; onClose: () => void }) {
  const [name, setName] = useState('');
  const [color, setColor] = useState<string>(DEFAULT_TAG_COLOR);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => inputRef.current?.focus(), []);

  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === '') return;
    try {
      await useConnectionsStore.getState().createTag({ name: trimmed, color });
    } catch {
      // Stays open so the user can change the name and try again.
      return;
    }
    const created = useConnectionsStore.getState().tags.find((t) => t.name === trimmed);
    if (created) onCreated(created.id);
    setName('');
    onClose();
  };

  return (
    <div className="kv-tag-creator">
      <TextInput
        ref={inputRef}
        value={name}
        onChange={setName}
        placeholder="Tag name"
        aria-label="Tag name"
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            void create();
          } else if (event.key === 'Escape') {
            // Closes the creator only, not the dialog around it.
            event.preventDefault();
            event.nativeEvent.stopImmediatePropagation();
            onClose();
          }
        }}
      />
      <div className="kv-tag-creator__swatches" role="radiogroup" aria-label="Tag colour">
        {TAG_COLORS.map((c) => (
          <button
            key={c}
            type="button"
            role="radio"
            aria-checked={c === color}
            aria-label={c}
            className={`kv-tag-creator__swatch${c === color ? ' kv-tag-creator__swatch--on' : ''}`}
            style={{ background: c }}
            onClick={() => setColor(c)}
          />
        ))}
      </div>
      <div className="kv-tag-creator__actions">
        <Button variant="ghost" onClick={onClose}>
          Cancel
        </Button>
        <Button onClick={() => void create()} disabled={name.trim() === ''}>
          Create
        </Button>
      </div>
    </div>
  );
}

export function TagPicker({ tags, selectedIds, onToggle }: TagPickerProps) {
  const [search, setSearch] = useState('');
  const [creating, setCreating] = useState(false);
  const needle = search.trim().toLowerCase();
  const shown = tags.filter((t) => t.name.toLowerCase().includes(needle));

  return (
    <div className="kv-tag-picker">
      <h3 className="kv-tag-picker__heading">Tags</h3>
      <TextInput value={search} onChange={setSearch} placeholder="Search tags..." aria-label="Search tags" />
      <ul className="kv-tag-picker__list" aria-label="Tags">
        {shown.map((tag) => {
          const chosen = selectedIds.includes(tag.id);
          return (
            <li key={tag.id}>
              <button
                type="button"
                className={`kv-tag-picker__item${chosen ? ' kv-tag-picker__item--on' : ''}`}
                aria-pressed={chosen}
                onClick={() => onToggle(tag.id)}
              >
                <span className="kv-tag-picker__dot" style={{ background: tag.color }} />
                <span className="kv-tag-picker__name">{tag.name}</span>
                {chosen && <CheckIcon size={14} />}
              </button>
            </li>
          );
        })}
        {shown.length === 0 && tags.length > 0 && <li className="kv-tag-picker__empty">No tags match your search.</li>}
        {tags.length === 0 && !creating && (
          <li className="kv-tag-picker__empty">
            No tags yet.{' '}
            <button type="button" className="kv-link" onClick={() => setCreating(true)}>
              Create first tag
            </button>
          </li>
        )}
      </ul>
      {creating && <TagCreator onCreated={onToggle} onClose={() => setCreating(false)} />}
    </div>
  );
}
