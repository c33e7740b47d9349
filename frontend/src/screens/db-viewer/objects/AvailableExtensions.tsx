// The extensions the server can install, for the extension form's "Available" field: each one a
// link that picks its name and default version. Loaded once per connection; a failed load shows
// no field.
import { useEffect, useState } from 'react';
import { getAvailableExtensions, type ExtensionInfo } from '../../../ipc';

export interface AvailableExtensionsProps {
  connectionId: string;
  /** The version is null when the server names no default version. */
  onPick: (name: string, version: string | null) => void;
}

export function AvailableExtensions({ connectionId, onPick }: AvailableExtensionsProps) {
  const [loaded, setLoaded] = useState<{ connectionId: string; list: ExtensionInfo[] } | null>(null);
  useEffect(() => {
    let alive = true;
    getAvailableExtensions(connectionId).then(
      (list) => {
        if (alive) setLoaded({ connectionId, list });
      },
      () => {
        if (alive) setLoaded({ connectionId, list: [] });
      },
    );
    return () => {
      alive = false;
    };
  }, [connectionId]);
  const list = loaded !== null && loaded.connectionId === connectionId ? loaded.list : [];
  if (list.length === 0) return null;
  return (
    <div className="kv-available-ext" role="group" aria-label="Available">
      <span className="kv-detail__label">Available</span>
      <div className="kv-available-ext__list">
        {list.map((ext) => (
          <button
            key={ext.name}
            type="button"
            className="kv-available-ext__link"
            onClick={() => onPick(ext.name, ext.version === '' ? null : ext.version)}
          >
            {ext.name}
            {ext.version !== '' && <span className="kv-muted">{` (${ext.version})`}</span>}
          </button>
        ))}
      </div>
    </div>
  );
}
