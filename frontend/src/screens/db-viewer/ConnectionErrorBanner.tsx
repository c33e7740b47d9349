import { CloseIcon, WarningIcon } from './viewer-icons';

export interface ConnectionErrorBannerProps {
  error: string;
  onReconnect: () => void;
  onDismiss: () => void;
}

/** The failed connect, with a way to try again. */
export function ConnectionErrorBanner({ error, onReconnect, onDismiss }: ConnectionErrorBannerProps) {
  return (
    <div className="kv-conn-error" role="alert">
      <WarningIcon size={16} />
      <span className="kv-conn-error__text" title={error}>
        {error}
      </span>
      <button type="button" className="kv-conn-error__reconnect" onClick={onReconnect}>
        Reconnect
      </button>
      <button type="button" className="kv-vbtn" aria-label="Dismiss error" onClick={onDismiss}>
        <CloseIcon size={14} />
      </button>
    </div>
  );
}
