// The view of one open connection: a sidebar of views beside the chosen view, with the explorer
// and the query tabs.
import { lazy, Suspense, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useShortcut } from '../../components/use-shortcut';
import { capabilitiesFor, flagForView, REDIS_UNSUPPORTED_TEXT, unsupportedViewText } from '../../lib/capabilities';
import { EditConnectionDialog } from '../connection-editor';
import { useConnectionsStore } from '../../stores/connections-store';
import { useSettingsStore } from '../../stores/settings-store';
import { useUiStore } from '../../stores/ui-store';
import { useQueryTabsStore } from '../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../stores/viewer-tree-store';
import { ConnectionErrorBanner } from './ConnectionErrorBanner';
import { ExplorerHeader } from './explorer/ExplorerHeader';
import { ExplorerTableList } from './explorer/ExplorerTableList';
import { QueriesPanel } from './library/QueriesPanel';
import { defaultPaneHeight, type ResultsPaneState } from './query/QueryTab';
import { SessionPasswordPrompt } from './SessionPasswordPrompt';
import { TabArea } from './TabArea';
import { TableExportMenu } from './table-data/TableExportMenu';
import { useViewerConnection } from './use-viewer-connection';
import { AlertIcon, DatabaseIcon } from './viewer-icons';
import { ViewerSidebar } from './ViewerSidebar';
import { ObjectSearchPalette } from './objects/ObjectSearchPalette';
import { ObjectsView } from './objects/ObjectsView';
import './db-viewer.css';

const DestructiveQueryDialog = lazy(() => import('./query/DestructiveQueryDialog'));
const QueryExportDialog = lazy(() => import('./query/QueryExportDialog'));
// The diagram canvas, layout and image libraries load only when the visualizer is opened.
const SchemaVisualizer = lazy(() =>
  import('./visualizer/SchemaVisualizer').then((m) => ({ default: m.SchemaVisualizer })),
);
// The Tools view is its own chunk: most visits never open it.
const ToolsView = lazy(() => import('../tools').then((m) => ({ default: m.ToolsView })));

export interface DatabaseViewerProps {
  connectionId: string;
  onGoHome: () => void;
  onOpenSettings: () => void;
}

const MIN_WIDTH = 180;
const MAX_WIDTH = 600;
const DEFAULT_WIDTH = 280;

function ResizeHandle({ width, onResize }: { width: number; onResize: (w: number) => void }) {
  const start = (event: React.MouseEvent) => {
    const x0 = event.clientX;
    const w0 = width;
    const move = (e: MouseEvent) => onResize(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, w0 + e.clientX - x0)));
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  return (
    <div
      className="kv-resize-handle"
      role="separator"
      aria-orientation="vertical"
      onMouseDown={start}
      onDoubleClick={() => onResize(DEFAULT_WIDTH)}
    />
  );
}

function Unsupported({ text }: { text: string }) {
  return (
    <div className="kv-no-tab">
      <AlertIcon size={28} className="kv-muted" />
      <p>{text}</p>
    </div>
  );
}

export function DatabaseViewer({ connectionId, onGoHome, onOpenSettings }: DatabaseViewerProps) {
  const connection = useConnectionsStore((s) => s.connections.find((c) => c.id === connectionId));
  const dbType = connection?.db_type ?? 'postgresql';
  const caps = capabilitiesFor(dbType);
  const conn = useViewerConnection(connectionId);
  const waitingScript = useQueryTabsStore((s) => s.waitingScript);
  const exportRequest = useQueryTabsStore((s) => s.exportRequest);

  const [view, setView] = useState('db-viewer');
  const [sideWidth, setSideWidth] = useState(DEFAULT_WIDTH);
  const [queriesWidth, setQueriesWidth] = useState(DEFAULT_WIDTH);
  const [filter, setFilter] = useState('');
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [editOpen, setEditOpen] = useState(false);
  const [paneHeight, setPaneHeight] = useState(defaultPaneHeight);
  const [paneHidden, setPaneHidden] = useState(false);
  const pane: ResultsPaneState = useMemo(
    () => ({ height: paneHeight, hidden: paneHidden, setHeight: setPaneHeight, setHidden: setPaneHidden }),
    [paneHeight, paneHidden],
  );

  const currentSchema = useViewerTreeStore((s) => s.currentSchema);
  const tableExportSlot = useCallback(
    (tabId: string) => <TableExportMenu key={tabId} tabId={tabId} engine={dbType} />,
    [dbType],
  );

  // Another screen may ask for a view; the request is taken once.
  useEffect(
    () =>
      useViewerTreeStore.subscribe((s) => {
        if (s.requestedView === null) return;
        setView(s.requestedView);
        s.setRequestedView(null);
      }),
    [],
  );

  const pageSize = useSettingsStore((s) => s.settings?.table_page_size);
  useEffect(() => {
    if (pageSize) useQueryTabsStore.getState().setDefaultPageSize(pageSize);
  }, [pageSize]);

  useShortcut(
    'close_tab',
    useCallback(() => {
      // Hidden under the settings view, the viewer leaves the keys to that view.
      if (useUiStore.getState().activeView !== 'db-viewer') return;
      const s = useQueryTabsStore.getState();
      if (s.activeTabId !== null) s.closeTab(s.activeTabId);
      else onGoHome();
    }, [onGoHome]),
  );
  useShortcut(
    'command_palette',
    useCallback(() => {
      if (useUiStore.getState().activeView !== 'db-viewer') return;
      if (caps.objects) useViewerTreeStore.getState().setObjectSearchOpen(true);
    }, [caps.objects]),
  );

  let main: ReactNode;
  if (dbType === 'redis') {
    main = (
      <div className="kv-no-tab">
        <DatabaseIcon size={28} className="kv-muted" />
        <p>{REDIS_UNSUPPORTED_TEXT}</p>
      </div>
    );
  } else if (!caps[flagForView(view)]) {
    main = <Unsupported text={unsupportedViewText(view, dbType)} />;
  } else if (view === 'db-viewer') {
    main = (
      <>
        <div className="kv-explorer" style={{ width: sideWidth }}>
          <ExplorerHeader
            currentSchema={currentSchema}
            onEdit={() => setEditOpen(true)}
            connectionId={connectionId}
            dbType={dbType}
            filter={filter}
            setFilter={setFilter}
          />
          <div className="kv-explorer__list">
            <ExplorerTableList filter={filter} dbType={dbType} />
          </div>
        </div>
        <ResizeHandle width={sideWidth} onResize={setSideWidth} />
        <TabArea view={view} pane={pane} connectionId={connectionId} tableExportSlot={tableExportSlot} />
      </>
    );
  } else if (view === 'queries') {
    main = (
      <>
        <QueriesPanel
          connectionId={connectionId}
          restoreQueryText={useQueryTabsStore.getState().restoreQueryText}
          width={queriesWidth}
        />
        <ResizeHandle width={queriesWidth} onResize={setQueriesWidth} />
        <TabArea view={view} pane={pane} connectionId={connectionId} tableExportSlot={tableExportSlot} />
      </>
    );
  } else if (view === 'objects') {
    main = (
      <>
        <div className="kv-explorer" style={{ width: sideWidth }}>
          <ObjectsView connectionId={connectionId} />
        </div>
        <ResizeHandle width={sideWidth} onResize={setSideWidth} />
        <TabArea view={view} pane={pane} connectionId={connectionId} tableExportSlot={tableExportSlot} />
      </>
    );
  } else if (view === 'tools') {
    main = (
      <Suspense fallback={null}>
        <ToolsView connectionId={connectionId} />
      </Suspense>
    );
  } else if (view === 'schema-visualizer') {
    main = (
      <Suspense fallback={<div className="kv-viewer__whole" />}>
        <SchemaVisualizer
          connectionId={connectionId}
          onSchemaChange={(schema) => void useViewerTreeStore.getState().chooseSchema(schema)}
        />
      </Suspense>
    );
  } else {
    main = <div className="kv-viewer__whole" />;
  }

  const error = conn.connectionError;
  return (
    <>
      <div className="kv-viewer">
        <ViewerSidebar
          currentView={view}
          onNavigate={setView}
          capabilities={caps}
          onHome={onGoHome}
          onSettings={onOpenSettings}
        />
        <div className="kv-viewer__main">
          <h1 className="visually-hidden">{connection?.name ?? 'Connection not found'}</h1>
          {error !== null && error !== dismissed && (
            <ConnectionErrorBanner
              error={error}
              onReconnect={() => {
                setDismissed(null);
                void conn.connect();
              }}
              onDismiss={() => setDismissed(error)}
            />
          )}
          <div className="kv-viewer__content">{main}</div>
        </div>
      </div>
      {caps.objects && <ObjectSearchPalette connectionId={connectionId} />}
      <SessionPasswordPrompt
        open={conn.passwordPromptOpen}
        connectionName={connection?.name ?? ''}
        keychainDisabled={connection?.use_keychain === false}
        onSubmit={conn.submitPassword}
        onCancel={conn.cancelPassword}
      />
      {connection && (
        <EditConnectionDialog
          connection={connection}
          open={editOpen}
          onClose={() => setEditOpen(false)}
          onSaved={() => setEditOpen(false)}
        />
      )}
      {waitingScript !== null && (
        <Suspense fallback={null}>
          <DestructiveQueryDialog
            open
            query={waitingScript}
            onConfirm={useQueryTabsStore.getState().confirmWaiting}
            onCancel={useQueryTabsStore.getState().dismissWaiting}
          />
        </Suspense>
      )}
      {exportRequest !== null && (
        <Suspense fallback={null}>
          <QueryExportDialog
            connectionId={connectionId}
            sql={exportRequest.sql}
            expectedRows={exportRequest.expectedRows}
            onClose={useQueryTabsStore.getState().closeExport}
          />
        </Suspense>
      )}
    </>
  );
}
