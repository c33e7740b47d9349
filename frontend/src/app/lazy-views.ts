// The views the home screen does not show load as their own chunks on first use, so the page that
// starts the program parses only the home screen. Each loader is kept so a prefetch and the first
// render share one request.
import { lazy } from 'react';

function once<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    // A failed load (a chunk that could not be read) may be tried again on the next use.
    pending ??= load().catch((reason: unknown) => {
      pending = null;
      throw reason;
    });
    return pending;
  };
}

export const loadDatabaseViewer = once(() => import('../screens/db-viewer/DatabaseViewer'));
export const loadSettingsScreen = once(() => import('../screens/settings/SettingsScreen'));

export const DatabaseViewer = lazy(() => loadDatabaseViewer().then((m) => ({ default: m.DatabaseViewer })));
export const SettingsScreen = lazy(() => loadSettingsScreen().then((m) => ({ default: m.SettingsScreen })));

/** Fetches and parses the viewer's chunk while the page is idle, so its first opening paints at once. */
export function prefetchViews(): void {
  const run = () => {
    loadDatabaseViewer().catch(() => {});
  };
  const idle = (window as { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number })
    .requestIdleCallback;
  if (idle) idle(run, { timeout: 1500 });
  else setTimeout(run, 300);
}
