import './components.css';

export interface ErrorBannerProps {
  error: string | null | undefined;
  onRetry: () => void;
}

/** A failed load the user can repeat. */
export function ErrorBanner({ error, onRetry }: ErrorBannerProps) {
  if (!error) return null;
  return (
    <div className="kv-error-banner" role="alert">
      <span className="kv-error-banner__text">{error}</span>
      <button type="button" className="kv-error-banner__retry" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}
