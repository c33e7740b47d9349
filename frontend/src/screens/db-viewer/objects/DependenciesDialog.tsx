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
  // Automatic dependents (its indexes, keys, triggers, owned sequences) go with the object by
  // themselves; only the others need CASCADE and the acknowledgement.
  const cascaded = dependencies.filter((d) => d.deptype !== 'a');
  const automatic = dependencies.filter((d) => d.deptype === 'a');
  const some = cascaded.length > 0;
  const entry = (d: ObjectDependency, i: number) => (
    <li key={i}>
      {d.label ? (
        d.label
      ) : (
        <>
          {d.schema !== null && d.schema !== '' && <span className="kv-muted">{d.schema}.</span>}
          {d.name} <span className="kv-muted">({d.class})</span>
        </>
      )}
    </li>
  );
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
            {cascaded.map(entry)}
          </ul>
          <label className="kv-deps__ack">
            <input type="checkbox" checked={ticked} onChange={(event) => setTicked(event.target.checked)} />
            {'I understand these will be dropped.'}
          </label>
        </>
      ) : (
        <p className="kv-modal-dialog__text">No dependencies — safe to drop.</p>
      )}
      {automatic.length > 0 && (
        <>
          <p className="kv-modal-dialog__text">These belong to it and go with it by themselves:</p>
          <ul className="kv-deps__list" aria-label="Automatic dependents">
            {automatic.map(entry)}
          </ul>
        </>
      )}
      {error !== null && (
        <p className="kv-deps__error" role="alert">
          {error}
        </p>
      )}
    </ModalDialog>
  );
}
