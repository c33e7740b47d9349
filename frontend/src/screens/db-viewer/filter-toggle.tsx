// A side panel's search: the button that shows or hides its filter box. Hiding the box empties the
// filter, so a hidden filter never narrows the list.
import { useState } from 'react';
import { SearchIcon } from './viewer-icons';

export function useFilterToggle(setFilter: (text: string) => void) {
  const [open, setOpen] = useState(false);
  const toggle = () => {
    if (open) setFilter('');
    setOpen(!open);
  };
  return { open, toggle, close: () => setOpen(false) };
}

export function SearchToggle({ label, on, onToggle }: { label: string; on: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      className={`kv-vbtn${on ? ' kv-vbtn--on' : ''}`}
      aria-label={label}
      data-tooltip={label}
      onClick={onToggle}
    >
      <SearchIcon size={14} />
    </button>
  );
}
