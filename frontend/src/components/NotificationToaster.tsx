import { useNotificationStore, type NotificationType } from '../stores/notification-store';
import { AlertCircleIcon, CheckCircleIcon, CloseIcon, InfoIcon } from './icons';
import './components.css';

const ICONS: Record<NotificationType, typeof InfoIcon> = {
  success: CheckCircleIcon,
  error: AlertCircleIcon,
  info: InfoIcon,
};

export function NotificationToaster() {
  const notifications = useNotificationStore((s) => s.notifications);
  const dismiss = useNotificationStore((s) => s.dismiss);
  if (notifications.length === 0) return null;
  return (
    <div className="kv-toaster" aria-live="polite">
      {notifications.map((n) => {
        const TypeIcon = ICONS[n.type] ?? InfoIcon;
        return (
          <div key={n.id} className={`kv-toast kv-toast--${n.type}`} role="status" data-type={n.type}>
            <TypeIcon size={16} className="kv-toast__icon" />
            <span className="kv-toast__message">{n.message}</span>
            <button type="button" className="kv-toast__dismiss" aria-label="Dismiss" onClick={() => dismiss(n.id)}>
              <CloseIcon size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
