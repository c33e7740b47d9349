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
  if (query.length <= 200) return query;
  // A cut between the two halves of a surrogate pair would leave half a character.
  const high = query.charCodeAt(199);
  const end = high >= 0xd800 && high <= 0xdbff ? 199 : 200;
  return `${query.slice(0, end)}...`;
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
