// An object form tab: the form (or its SQL), the preview built after every change, and "Stage",
// which queues the statements as "ddl" changes and closes the tab. Nothing runs here.
import { useMemo, useState } from 'react';
import { SqlEditorField } from '../../../components/editor/SqlEditorField';
import { errorText } from '../../../ipc';
import type { JsonObject } from '../../../ipc';
import { formProblems } from '../../../lib/object-form-rules';
import { maskPasswords } from '../../../lib/pending-change-text';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useQueryTabsStore, type FormTabState, type ViewerTab } from '../../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { buildFormStatements, stagedDescription } from './build-statements';
import { EditorBar, type EditorView } from './EditorBar';
import { FormProblemsContext } from './form-controls';
import { ObjectFormBody } from './ObjectFormBody';
import { usePreview } from './use-preview';
import { TableDesigner } from '../table-designer/TableDesigner';
import './object-editor.css';

export interface ObjectEditorTabProps {
  connectionId: string;
  tab: ViewerTab;
}

export function ObjectEditorTab({ connectionId, tab }: ObjectEditorTabProps) {
  if (!tab.form) return null;
  if (tab.form.kind === 'table') return <TableDesigner connectionId={connectionId} tab={tab} />;
  return <ObjectFormTab connectionId={connectionId} tabId={tab.id} form={tab.form} />;
}

const joinStatements = (statements: readonly string[]) => statements.join('\n;\n');

function ObjectFormTab({ connectionId, tabId, form }: { connectionId: string; tabId: string; form: FormTabState }) {
  const schemas = useViewerTreeStore((s) => s.schemas);
  const [view, setView] = useState<EditorView>('visual');
  const [staging, setStaging] = useState(false);
  const problems = useMemo(() => formProblems(form.kind, form.params), [form.kind, form.params]);
  // The role form draws its own bar, preview and Stage (its statements mask the password).
  const ownBar = form.kind === 'role';
  // A form with a problem builds nothing; the fields say what is wrong. form.params is the form's
  // whole state; kind and mode never change within a tab.
  const { preview, error, setError } = usePreview(
    () =>
      problems.length > 0 || ownBar
        ? null
        : buildFormStatements(connectionId, form).then((statements) => maskPasswords(joinStatements(statements))),
    [connectionId, form.params, problems, ownBar],
  );

  const onChange = (params: JsonObject) => useQueryTabsStore.getState().updateFormTabParams(tabId, params);

  const stage = async () => {
    setStaging(true);
    try {
      const statements = await buildFormStatements(connectionId, form);
      const { addChange } = usePendingChangesStore.getState();
      statements.forEach((sql, i) =>
        addChange({ type: 'ddl', sql, description: stagedDescription(form.description, i, statements.length) }),
      );
      useQueryTabsStore.getState().closeTab(tabId);
    } catch (reason) {
      setError(errorText(reason));
      setStaging(false);
    }
  };

  const blocked = error !== null || problems.length > 0 || staging;
  return (
    <div className="kv-oeditor" data-testid="object-editor">
      {!ownBar && (
        <EditorBar
          title={`${form.mode} ${form.kind}`}
          view={view}
          onView={setView}
          blocked={blocked}
          onStage={() => void stage()}
        />
      )}
      <div className="kv-oeditor__body">
        {view === 'visual' ? (
          <FormProblemsContext.Provider value={problems}>
            <div className="kv-oform">
              <ObjectFormBody
                connectionId={connectionId}
                kind={form.kind}
                params={form.params}
                schemas={schemas}
                mode={form.mode}
                onChange={onChange}
              />
            </div>
          </FormProblemsContext.Provider>
        ) : (
          <SqlEditorField value={preview} readOnly height={420} label="DDL preview" />
        )}
        {error !== null && (
          <div className="kv-oeditor__error" role="alert" data-testid="object-editor-error">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}
