import { Button } from '../../../components/Button';
import { ModalDialog } from '../../../components/ModalDialog';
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
    <ModalDialog
      open={open}
      onClose={onCancel}
      title="Destructive Query"
      icon={<WarningIcon size={20} className="kv-bad" />}
      description="This query will modify your database. This action cannot be undone."
      actions={
        <>
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button className="kv-vbutton--danger" onClick={onConfirm}>
            Execute
          </Button>
        </>
      }
    >
      <pre className="kv-modal-dialog__code">{previewText(query)}</pre>
    </ModalDialog>
  );
}
