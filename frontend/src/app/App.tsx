// The root view: applies the appearance, loads the library and settings at start, shows the view
// that `uiStore` names and keeps the window title in step with it.
import { Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { ErrorBanner } from '../components/ErrorBanner';
import { NotificationToaster } from '../components/NotificationToaster';
import { errorText, setWindowTitle } from '../ipc';
import { greet } from '../ipc/dev-greet';
import { ConnectionEditor } from '../screens/connection-editor';
import { HomeScreen } from '../screens/home';
import { useBackupJobsStore } from '../stores/backup-jobs-store';
import { useConnectionsStore } from '../stores/connections-store';
import { useSettingsStore } from '../stores/settings-store';
import { useUiStore, viewTitle } from '../stores/ui-store';
import { applyAppearance, DEFAULT_ACCENT, DEFAULT_FONT_SIZE, DEFAULT_THEME, releaseAppearance } from './appearance';
import { chunkView, whenIdle } from './lazy-views';
import { markHomeReady } from './startup';

// The views the home screen does not show are chunks of their own, loaded on first use; the viewer's
// is fetched once the home screen has painted, so its first opening paints at once.
const viewerChunk = chunkView(() => import('../screens/db-viewer').then((m) => m.DatabaseViewer));
const settingsChunk = chunkView(() => import('../screens/settings').then((m) => m.SettingsScreen));
const DatabaseViewer = viewerChunk.View;
const SettingsScreen = settingsChunk.View;

/** Loads every view chunk now. */
export function loadViewChunks(): Promise<unknown> {
  return Promise.all([viewerChunk.load(), settingsChunk.load()]);
}

function prefetchViewer(): void {
  whenIdle(() => {
    viewerChunk.load().catch(() => {});
  });
}

function isMacShell(): boolean {
  if (typeof window.webkit?.messageHandlers?.korvanta === 'undefined') return false;
  const platform = navigator.platform.toLowerCase();
  const agent = navigator.userAgent.toLowerCase();
  return platform.includes('mac') || agent.includes('macintosh') || agent.includes('mac os');
}

// The window smoke test waits for this round trip; it stays out of sight.
function GreetProbe() {
  const [greeting, setGreeting] = useState('');
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    greet('Korvanta').then(
      (text) => {
        if (alive) setGreeting(text);
      },
      (reason: unknown) => {
        if (alive) setError(errorText(reason));
      },
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <div className="visually-hidden" aria-hidden="true">
      <p data-testid="greet-result">{greeting}</p>
      {error !== null && <p data-testid="greet-error">{error}</p>}
    </div>
  );
}

export function App() {
  const theme = useSettingsStore((s) => s.settings?.theme ?? DEFAULT_THEME);
  const fontSize = useSettingsStore((s) => s.settings?.font_size ?? DEFAULT_FONT_SIZE);
  const accent = useSettingsStore((s) => s.settings?.accent_color ?? DEFAULT_ACCENT);
  const defaultFolderId = useSettingsStore((s) => s.settings?.default_folder_id ?? null);

  const activeView = useUiStore((s) => s.activeView);
  const settingsReturnView = useUiStore((s) => s.settingsReturnView);
  const activeConnectionId = useUiStore((s) => s.activeConnectionId);
  const activeFolderId = useUiStore((s) => s.activeFolderId);
  const prefilled = useUiStore((s) => s.prefilledConnectionString);
  const setActiveView = useUiStore((s) => s.setActiveView);
  const openSettings = useUiStore((s) => s.openSettings);
  const clearPrefilled = useUiStore((s) => s.clearPrefilledConnectionString);

  const loadError = useConnectionsStore((s) => s.error);
  const loadAll = useConnectionsStore((s) => s.loadAll);
  const folders = useConnectionsStore((s) => s.folders);
  const tags = useConnectionsStore((s) => s.tags);

  useEffect(() => {
    applyAppearance(theme, fontSize, accent);
  }, [theme, fontSize, accent]);
  useEffect(() => releaseAppearance, []);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    // Started together; none waits for another.
    void useConnectionsStore
      .getState()
      .loadAll()
      .finally(() => markHomeReady(prefetchViewer));
    void useSettingsStore.getState().load();
    useBackupJobsStore
      .getState()
      .initListener()
      .catch(() => {});
  }, []);

  // Open the home screen on the default folder, but only when that setting itself arrives or
  // changes: a user who then goes to the top level stays there.
  useEffect(() => {
    if (defaultFolderId && useUiStore.getState().activeFolderId === null) {
      useUiStore.getState().setActiveFolderId(defaultFolderId);
    }
  }, [defaultFolderId]);

  useEffect(() => {
    const title = viewTitle(
      activeView,
      useConnectionsStore.getState().connections,
      useUiStore.getState().activeConnectionId,
    );
    document.title = title;
    setWindowTitle(title).catch(() => {});
  }, [activeView]);

  const goHome = useCallback(() => setActiveView('home'), [setActiveView]);
  const leaveEditor = useCallback(() => {
    clearPrefilled();
    setActiveView('home');
  }, [clearPrefilled, setActiveView]);

  const viewerMounted = activeView === 'db-viewer' || (activeView === 'settings' && settingsReturnView === 'db-viewer');

  return (
    <div className="app">
      {isMacShell() && <div className="app__drag-region" data-drag-region="" />}
      <div className="app__content">
        {loadError && (
          <div className="app__banner">
            <ErrorBanner error={loadError} onRetry={() => void loadAll()} />
          </div>
        )}
        {activeView === 'settings' && (
          <div className="app__view">
            <Suspense fallback={null}>
              <SettingsScreen />
            </Suspense>
          </div>
        )}
        {activeView === 'new-connection' && (
          <div className="app__view">
            <ConnectionEditor
              defaultFolderId={activeFolderId}
              prefilledConnectionString={prefilled ?? ''}
              folders={folders}
              tags={tags}
              onSaved={leaveEditor}
              onCancel={leaveEditor}
            />
          </div>
        )}
        {activeView === 'home' && (
          <div className="app__view">
            <HomeScreen />
          </div>
        )}
        {viewerMounted && (
          // Hidden, not removed, under the settings view: its tabs and connection survive the visit.
          <div className="app__view" hidden={activeView !== 'db-viewer'}>
            <Suspense fallback={null}>
              <DatabaseViewer connectionId={activeConnectionId ?? ''} onGoHome={goHome} onOpenSettings={openSettings} />
            </Suspense>
          </div>
        )}
      </div>
      <NotificationToaster />
      <GreetProbe />
    </div>
  );
}
