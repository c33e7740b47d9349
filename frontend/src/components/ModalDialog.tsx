// A titled dialog over the page: heading (with an optional icon), a line of text, the body and a
// row of actions on the right. With `onSubmit` the body is a form, so Enter submits it.
import type { ReactNode } from 'react';
import { Modal } from './Modal';
import './components.css';

export interface ModalDialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  icon?: ReactNode;
  /** The line under the title. */
  description?: ReactNode;
  children?: ReactNode;
  actions: ReactNode;
  onSubmit?: () => void;
  className?: string;
}

export function ModalDialog(props: ModalDialogProps) {
  const { open, onClose, title, icon, description, children, actions, onSubmit, className } = props;
  const heading = <h2 className="kv-modal-dialog__title">{title}</h2>;
  const content = (
    <>
      {icon !== undefined ? (
        <div className="kv-modal-dialog__head">
          {icon}
          {heading}
        </div>
      ) : (
        heading
      )}
      {description !== undefined && <p className="kv-modal-dialog__text">{description}</p>}
      {children}
      <div className="kv-modal-dialog__actions">{actions}</div>
    </>
  );
  return (
    <Modal
      open={open}
      onClose={onClose}
      label={title}
      className={['kv-modal-dialog', className].filter(Boolean).join(' ')}
    >
      {onSubmit ? (
        <form
          onSubmit={(event) => {
            event.preventDefault();
            onSubmit();
          }}
        >
          {content}
        </form>
      ) : (
        content
      )}
    </Modal>
  );
}
