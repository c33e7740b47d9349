// Runs the schema graph's layout in a worker, so the page keeps answering while a large schema is
// placed; where no worker can run (tests), or one fails, the layout runs here.
import type { SchemaGraphRelationship, SchemaGraphTable } from '../../../ipc';
import { layoutSchemaGraph } from './layout-schema-graph';

type Laid = ReturnType<typeof layoutSchemaGraph>;

export function layoutOffThread(
  tables: readonly SchemaGraphTable[],
  relationships: readonly SchemaGraphRelationship[],
): Promise<Laid> {
  if (typeof Worker === 'undefined') return Promise.resolve(layoutSchemaGraph(tables, relationships));
  return new Promise((resolve) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('./layout.worker.ts', import.meta.url), { type: 'module' });
    } catch {
      resolve(layoutSchemaGraph(tables, relationships));
      return;
    }
    worker.addEventListener('message', (event: MessageEvent<Laid>) => {
      worker.terminate();
      resolve(event.data);
    });
    worker.addEventListener('error', () => {
      worker.terminate();
      resolve(layoutSchemaGraph(tables, relationships));
    });
    worker.postMessage({ tables, relationships });
  });
}
