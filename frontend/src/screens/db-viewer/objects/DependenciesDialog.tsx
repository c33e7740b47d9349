// What depends on an object, before a drop or on request. With dependents the user must tick the
// acknowledgement before "Proceed".
import { useState } from 'react';
import { Button } from '../../../components/Button';
import { ModalDialog } from '../../../components/ModalDialog';
import type { ObjectDependency } from '../../../ipc';

export interface DependenciesDialogProps {
  open: boolean;
  dependencies: readonly ObjectDependency[];
  onProceed: () => void;
  onCancel: () => void;
  /** Why the last "Proceed" could not go ahead; the dialog stays open meanwhile. */
  error?: string | null;
}

export function DependenciesDialog({ open, dependencies, onProceed, onCancel, error = null }: DependenciesDialogProps) {
  // The box starts unticked every time the dialog opens.
  const [ticked, setTicked] = useState(false);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setTicked(false);
  }
  const some = dependencies.length > 0;
  return (
    <ModalDialog
      open={open}
      onClose={onCancel}
      title="Dependencies"
      className="kv-deps"
      actions={
        <>
          <Button variant="ghost" onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="primary" disabled={some && !ticked} onClick={onProceed}>
            Proceed
          </Button>
        </>
      }
    >
      {some ? (
        <>
          <p className="kv-deps__warning">The following depend on this object and will be removed with CASCADE:</p>
          <ul className="kv-deps__list" aria-label="Dependent objects">
            {dependencies.map((d, i) => (
              <li key={i}>
                {d.schema !== null && d.schema !== '' && <span className="kv-muted">{d.schema}.</span>}
                {d.name} <span className="kv-muted">({d.class})</span>
              </li>
            ))}
          </ul>
          <label className="kv-deps__ack">
            <input type="checkbox" checked={ticked} onChange={(event) => setTicked(event.target.checked)} />
            {'I understand these will be dropped.'}
          </label>
        </>
      ) : (
        <p className="kv-modal-dialog__text">No dependencies — safe to drop.</p>
      )}
      {error !== null && (
        <p className="kv-deps__error" role="alert">
          {error}
        </p>
      )}
    </ModalDialog>
  );
}
