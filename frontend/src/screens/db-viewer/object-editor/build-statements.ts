// The statements a form tab stands for. An edit the server cannot make in place drops the object
// as it was opened and creates it anew, both in the one list the preview shows and Stage queues.
import { buildObjectDdl } from '../../../ipc';
import { extensionEdits, needsRecreate, recreateParams, withCascade } from '../../../lib/object-requests';
import type { FormTabState } from '../../../stores/query-tabs-store';

export async function buildFormStatements(connectionId: string, form: FormTabState): Promise<string[]> {
  const { kind, params, mode, original } = form;
  if (mode === 'edit' && original && kind === 'extension') {
    const lists = await Promise.all(
      extensionEdits(params, original.params).map((p) => buildObjectDdl(connectionId, kind, p)),
    );
    return lists.flat();
  }
  if (mode === 'edit' && original && needsRecreate(kind, params, original.params)) {
    const create = await buildObjectDdl(connectionId, kind, recreateParams(kind, params));
    const drop = await buildObjectDdl(connectionId, kind, original.drop);
    return [...drop, ...create];
  }
  return buildObjectDdl(connectionId, kind, params);
}

/** A drop's statements; with dependents the user acknowledged, they go too. */
export async function buildDropStatements(
  connectionId: string,
  kind: string,
  dropParams: FormTabState['params'],
  cascade: boolean,
): Promise<string[]> {
  const statements = await buildObjectDdl(connectionId, kind, dropParams);
  return cascade ? statements.map(withCascade) : statements;
}

/** The i-th of n staged statements' description: the tab's, with "(i/n)" when there are several. */
export function stagedDescription(description: string, index: number, count: number): string {
  return count > 1 ? `${description} (${index + 1}/${count})` : description;
}
