// The schema graph's layout, off the page's thread: a large schema takes seconds to place.
import type { SchemaGraphRelationship, SchemaGraphTable } from '../../../ipc';
import { layoutSchemaGraph } from './layout-schema-graph';

self.addEventListener(
  'message',
  (event: MessageEvent<{ tables: SchemaGraphTable[]; relationships: SchemaGraphRelationship[] }>) => {
    self.postMessage(layoutSchemaGraph(event.data.tables, event.data.relationships));
  },
);
