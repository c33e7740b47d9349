import { Button } from '../../../components/Button';
import { Modal } from '../../../components/Modal';
import { WarningIcon } from '../viewer-icons';

export interface DestructiveQueryDialogProps {
  open: boolean;
  query: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function previewText(query: string): string {
  return query.length > 200 ? `${query.slice(0, 200)}...` : query;
}

export default function DestructiveQueryDialog({ open, query, onConfirm, onCancel }: DestructiveQueryDialogProps) {
  return (
    <Modal open={open} onClose={onCancel} label="Destructive Query" className="kv-viewer-dialog">
      <div className="kv-viewer-dialog__head">
        <WarningIcon size={20} className="kv-bad" />
        <h2 className="kv-viewer-dialog__title">Destructive Query</h2>
      </div>
      <p className="kv-viewer-dialog__text">This query will modify your database. This action cannot be undone.</p>
      <pre className="kv-viewer-dialog__code">{previewText(query)}</pre>
      <div className="kv-viewer-dialog__actions">
        <Button variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button className="kv-vbutton--danger" onClick={onConfirm}>
          Execute
        </Button>
      </div>
    </Modal>
  );
}
