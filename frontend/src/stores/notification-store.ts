// Short notifications at the bottom right; each removes itself after 4000 ms.
import { create } from 'zustand';

export type NotificationType = 'success' | 'error' | 'info';

export interface Notification {
  id: string;
  message: string;
  type: NotificationType;
}

export const NOTIFICATION_LIFETIME_MS = 4000;

interface NotificationState {
  notifications: Notification[];
  notify: (message: string, type?: NotificationType) => void;
  dismiss: (id: string) => void;
}

// Page-wide and never reset, so ids stay unique while the page lives.
let counter = 0;

export const useNotificationStore = create<NotificationState>()((set, get) => ({
  notifications: [],
  notify: (message, type = 'info') => {
    counter += 1;
    const id = `notif-${counter}`;
    set((s) => ({ notifications: [...s.notifications, { id, message, type }] }));
    setTimeout(() => get().dismiss(id), NOTIFICATION_LIFETIME_MS);
  },
  dismiss: (id) =>
    set((s) => {
      if (!s.notifications.some((n) => n.id === id)) return {};
      return { notifications: s.notifications.filter((n) => n.id !== id) };
    }),
}));

/** Shorthand for screens and stores outside React. */
export function notify(message: string, type?: NotificationType): void {
  useNotificationStore.getState().notify(message, type);
}
