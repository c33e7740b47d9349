// Creating a saved connection. A first cut: the frame and its way out.
import { Button } from '../../components/Button';
import type { Folder, Tag } from '../../ipc';

export interface ConnectionEditorProps {
  defaultFolderId: string | null;
  prefilledConnectionString: string;
  folders: Folder[];
  tags: Tag[];
  onSaved: () => void;
  onCancel: () => void;
}

export function ConnectionEditor({ onCancel }: ConnectionEditorProps) {
  return (
    <div className="screen">
      <header className="screen__header">
        <h1 className="screen__title">New Connection</h1>
        <div className="screen__actions">
          <Button variant="ghost" onClick={onCancel}>
            Cancel
          </Button>
        </div>
      </header>
    </div>
  );
}
