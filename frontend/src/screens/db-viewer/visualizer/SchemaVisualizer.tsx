// The schema of the current schema as an entity-relationship diagram: tables with their columns,
// foreign keys as crow's-foot lines, a legend, a minimap, and export to PNG, JPEG or SVG.
import {
  Background,
  BackgroundVariant,
  Controls,
  MiniMap,
  Panel,
  ReactFlow,
  useEdgesState,
  useNodesState,
  type EdgeTypes,
  type NodeTypes,
  type Viewport,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { toJpeg, toPng, toSvg } from 'html-to-image';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText, getSchemaGraph, saveFilePicker, writeFile } from '../../../ipc';
import { notify } from '../../../stores/notification-store';
import { useViewerSessionStore } from '../../../stores/viewer-session-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { CrowsFootEdgeView } from './CrowsFootEdgeView';
import { DRAW_BATCH, drawSteps, fittedViewport } from './draw-batches';
import {
  dataUrlToBytes,
  downloadDataUrl,
  exportBackground,
  exportFileName,
  extensionFor,
  fileStamp,
  filterNameFor,
  SCHEMA_EXPORT_HEIGHT,
  SCHEMA_EXPORT_WIDTH,
  schemaExportViewport,
  type ExportBackground,
  type ExportFormat,
  type ExportScope,
} from './export-image';
import { ExportMenu } from './ExportMenu';
import { layoutOffThread } from './layout-off-thread';
import type { CrowsFootEdge, TableNode } from './layout-schema-graph';
import { RelationshipLegend, SELECTED_COLOR } from './RelationshipLegend';
import { AllColumnsShown, TableNodeView } from './TableNodeView';
import { ResetIcon } from './visualizer-icons';
import './visualizer.css';

const nodeTypes: NodeTypes = { tableNode: TableNodeView };
const edgeTypes: EdgeTypes = { crowsfoot: CrowsFootEdgeView };

/** Above this many tables the user is asked before the diagram is drawn. */
export const LARGE_SCHEMA_TABLES = 200;

const MIN_ZOOM = 0.1;
const MAX_ZOOM = 2;

/** Waits for the next frame, so what was drawn so far is shown and the page answers input. */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });
}

export function asksBeforeDrawing(count: number): boolean {
  return count > LARGE_SCHEMA_TABLES;
}

export function largeSchemaQuestion(count: number): string {
  return `This schema has ${count} tables. Rendering the full diagram may be slow. Continue?`;
}

export interface SchemaVisualizerProps {
  connectionId: string;
  onSchemaChange: (schema: string) => void;
}

export function SchemaVisualizer({ connectionId, onSchemaChange }: SchemaVisualizerProps) {
  const databases = useViewerTreeStore((s) => s.databases);
  const schemas = useViewerTreeStore((s) => s.schemas);
  const currentDatabase = useViewerTreeStore((s) => s.currentDatabase);
  const currentSchema = useViewerTreeStore((s) => s.currentSchema);

  const [nodes, setNodes, onNodesChange] = useNodesState<TableNode>([]);
  const [edges, setEdges, onEdgesChange] = useEdgesState<CrowsFootEdge>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [tableCount, setTableCount] = useState(0);
  const [declined, setDeclined] = useState(false);
  const [legendOpen, setLegendOpen] = useState(true);
  const [selectedEdge, setSelectedEdge] = useState<string | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const [scope, setScope] = useState<ExportScope>('schema');
  const [background, setBackground] = useState<ExportBackground>('opaque');
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [allColumns, setAllColumns] = useState(false);
  // Each drawing gets a fresh canvas, which fits the diagram into view on its first showing.
  const [drawing, setDrawing] = useState(0);
  const [viewport, setViewport] = useState<Viewport>({ x: 0, y: 0, zoom: 1 });
  const areaRef = useRef<HTMLDivElement>(null);
  const fetchSeq = useRef(0);

  const fetchGraph = useCallback(async () => {
    const schema = useViewerTreeStore.getState().currentSchema;
    if (schema === null) return;
    const seq = ++fetchSeq.current;
    setLoading(true);
    setLoadError(null);
    try {
      const graph = await getSchemaGraph(connectionId, schema);
      // A later fetch (another schema) wins over a slower earlier one.
      if (seq !== fetchSeq.current) return;
      if (graph.tables.length === 0) {
        setNodes([]);
        setEdges([]);
        setTableCount(0);
        setDeclined(false);
        return;
      }
      if (asksBeforeDrawing(graph.tables.length) && !window.confirm(largeSchemaQuestion(graph.tables.length))) {
        setNodes([]);
        setEdges([]);
        setTableCount(graph.tables.length);
        setDeclined(true);
        return;
      }
      const laid = await layoutOffThread(graph.tables, graph.relationships);
      if (seq !== fetchSeq.current) return;
      // The view fits the whole diagram from its first frame; the tables then come in steps.
      const area = areaRef.current;
      setViewport(fittedViewport(laid.nodes, area?.clientWidth ?? 0, area?.clientHeight ?? 0, MIN_ZOOM, MAX_ZOOM));
      const [first, ...rest] = drawSteps(laid.nodes, laid.edges, DRAW_BATCH);
      setNodes(first?.nodes ?? []);
      setEdges(first?.edges ?? []);
      setTableCount(graph.tables.length);
      setDeclined(false);
      setDrawing((n) => n + 1);
      void (async () => {
        for (const step of rest) {
          await nextFrame();
          // A new fetch or leaving the view ends this drawing.
          if (seq !== fetchSeq.current) return;
          // Appended to what is there: a table moved meanwhile stays where the user put it.
          setNodes((shown) => shown.concat(step.nodes));
          setEdges((shown) => shown.concat(step.edges));
        }
      })();
    } catch (reason) {
      if (seq === fetchSeq.current) setLoadError(errorText(reason));
    } finally {
      if (seq === fetchSeq.current) setLoading(false);
    }
  }, [connectionId, setNodes, setEdges]);

  // A switch of database keeps the schema name but reconnects: fetch again once its catalogue is in.
  const schemaTreeLoading = useViewerTreeStore((s) => s.schemaTreeLoading);
  useEffect(() => {
    // The fetch marks itself loading before it asks the backend.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (!schemaTreeLoading) void fetchGraph();
  }, [fetchGraph, currentSchema, schemaTreeLoading]);
  useEffect(
    () => () => {
      fetchSeq.current++;
    },
    [],
  );

  const resetLayout = () => {
    setSelectedEdge(null);
    void fetchGraph();
  };

  // Stable handlers: a new one each drawing step would draw every edge again.
  const toggleEdge = useCallback(
    (_event: unknown, edge: CrowsFootEdge) => setSelectedEdge((current) => (current === edge.id ? null : edge.id)),
    [],
  );
  const clearEdge = useCallback(() => setSelectedEdge(null), []);

  const selectedCardinality = useMemo(
    () => (selectedEdge === null ? null : (edges.find((e) => e.id === selectedEdge)?.data?.cardinality ?? null)),
    [edges, selectedEdge],
  );

  const shownEdges = useMemo(() => {
    if (selectedEdge === null) return edges;
    return edges.map((edge): CrowsFootEdge => {
      if (edge.id !== selectedEdge) return { ...edge, style: { ...edge.style, opacity: 0.15 } };
      return {
        ...edge,
        zIndex: 1000,
        style: { ...edge.style, stroke: SELECTED_COLOR, strokeWidth: 2.5, opacity: 1 },
        labelStyle: { ...edge.labelStyle, fill: SELECTED_COLOR },
        labelBgStyle: { fill: '#1f2937', fillOpacity: 0.95 },
      };
    });
  }, [edges, selectedEdge]);

  const runExport = async (format: ExportFormat) => {
    const layer = areaRef.current?.querySelector<HTMLElement>('.react-flow__viewport');
    if (!layer) return;
    setExporting(true);
    setExportError(null);
    try {
      // Boxes out of view or at a small zoom show their names only; the image shows every column.
      setAllColumns(true);
      await nextFrame();
      await nextFrame();
      let width: number;
      let height: number;
      let transform: string | undefined;
      if (scope === 'viewport') {
        const area = areaRef.current;
        width = area?.clientWidth || 1024;
        height = area?.clientHeight || 768;
      } else {
        const fit = schemaExportViewport(nodes);
        if (!fit) throw new Error('Nothing to export');
        width = SCHEMA_EXPORT_WIDTH;
        height = SCHEMA_EXPORT_HEIGHT;
        transform = `translate(${fit.x}px, ${fit.y}px) scale(${fit.zoom})`;
      }
      const transparent = background === 'transparent' && format !== 'jpeg';
      const options = {
        width,
        height,
        pixelRatio: 2,
        backgroundColor: transparent ? undefined : exportBackground(),
        style: { width: `${width}px`, height: `${height}px`, ...(transform ? { transform } : {}) },
      };
      let dataUrl: string;
      if (format === 'png') dataUrl = await toPng(layer, options);
      else if (format === 'jpeg') dataUrl = await toJpeg(layer, { ...options, quality: 0.95 });
      else dataUrl = await toSvg(layer, options);

      const fileName = exportFileName(currentDatabase, currentSchema, format, fileStamp(new Date()));
      const bytes = dataUrlToBytes(dataUrl);
      try {
        const path = await saveFilePicker({
          defaultPath: fileName,
          filters: [{ name: filterNameFor(format), extensions: [extensionFor(format)] }],
        });
        if (path !== null) {
          await writeFile(path, bytes);
          notify(`Schema exported to ${path}`, 'success');
        }
      } catch {
        // Without the shell's dialog or file write, the web view's own download still saves it.
        downloadDataUrl(dataUrl, fileName);
      }
    } catch (reason) {
      setExportError(`Export failed: ${errorText(reason)}`);
    } finally {
      setAllColumns(false);
      setExporting(false);
      setExportOpen(false);
    }
  };

  const showDatabases = databases.length > 1;
  const showSchemas = schemas.length > 0;

  let overlay: React.ReactNode = null;
  if (loading) overlay = <div className="kv-vis-overlay">Loading schema...</div>;
  else if (loadError !== null)
    overlay = (
      <div className="kv-vis-overlay" role="alert">
        <p className="kv-vis-overlay__error">Failed to load schema: {loadError}</p>
        <button type="button" className="kv-vis-button" onClick={() => void fetchGraph()}>
          Retry
        </button>
      </div>
    );
  else if (tableCount === 0 && !declined)
    overlay = <div className="kv-vis-overlay">No tables found in schema &quot;{currentSchema}&quot;</div>;

  return (
    <div className="kv-vis" data-testid="schema-visualizer">
      <div className="kv-vis-bar">
        {showDatabases && (
          <select
            className="kv-vselect"
            aria-label="Select database"
            value={currentDatabase ?? ''}
            onChange={(event) => void useViewerSessionStore.getState().switchDatabase(event.target.value)}
          >
            {currentDatabase === null && (
              <option value="" disabled>
                Select database
              </option>
            )}
            {databases.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        )}
        {showDatabases && showSchemas && <span className="kv-vis-bar__sep">|</span>}
        {showSchemas && (
          <select
            className="kv-vselect"
            aria-label="Select schema"
            value={currentSchema ?? ''}
            onChange={(event) => {
              useViewerTreeStore.getState().setCurrentSchema(event.target.value);
              onSchemaChange(event.target.value);
            }}
          >
            {currentSchema === null && (
              <option value="" disabled>
                Select schema
              </option>
            )}
            {schemas.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        )}
        <div className="kv-vis-bar__right">
          <span className="kv-vis-bar__count" data-testid="schema-table-count">
            {tableCount} {tableCount === 1 ? 'table' : 'tables'}
          </span>
          <button type="button" className="kv-vis-button" onClick={resetLayout}>
            <ResetIcon size={13} />
            <span>Reset Layout</span>
          </button>
          {exportError !== null && (
            <span className="kv-vis-bar__error" title={exportError} role="alert">
              {exportError}
            </span>
          )}
          <ExportMenu
            open={exportOpen}
            setOpen={setExportOpen}
            exporting={exporting}
            scope={scope}
            setScope={setScope}
            background={background}
            setBackground={setBackground}
            onExport={(format) => void runExport(format)}
          />
        </div>
      </div>
      <div className="kv-vis-area" ref={areaRef}>
        {/* Only a large diagram leaves out what is too small or too far to read. */}
        <AllColumnsShown.Provider value={allColumns || !asksBeforeDrawing(tableCount)}>
          <ReactFlow
            key={drawing}
            nodes={nodes}
            edges={shownEdges}
            onNodesChange={onNodesChange}
            onEdgesChange={onEdgesChange}
            nodeTypes={nodeTypes}
            edgeTypes={edgeTypes}
            onEdgeClick={toggleEdge}
            onPaneClick={clearEdge}
            nodesConnectable={false}
            defaultViewport={viewport}
            minZoom={MIN_ZOOM}
            maxZoom={MAX_ZOOM}
            proOptions={{ hideAttribution: true }}
          >
            <Background variant={BackgroundVariant.Dots} gap={20} color="var(--color-border)" />
            <MiniMap
              position="bottom-right"
              nodeClassName="kv-vis-minimap-node"
              maskColor="rgba(18,18,24,0.85)"
              pannable
              zoomable
            />
            <Controls position="bottom-left" showInteractive={false} />
            <Panel position="top-left" className="kv-vis-attribution">
              React Flow
            </Panel>
            <Panel position="top-right">
              <RelationshipLegend
                open={legendOpen}
                onToggle={() => setLegendOpen(!legendOpen)}
                selected={selectedCardinality}
              />
            </Panel>
          </ReactFlow>
        </AllColumnsShown.Provider>
        {overlay}
      </div>
    </div>
  );
}
