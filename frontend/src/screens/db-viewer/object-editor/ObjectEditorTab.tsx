// An object form tab: the form (or its SQL), the preview built after every change, and "Stage",
// which queues the statements as "ddl" changes and closes the tab. Nothing runs here.
import { useEffect, useMemo, useRef, useState } from 'react';
import { SqlEditorField } from '../../../components/editor/SqlEditorField';
import { errorText } from '../../../ipc';
import type { JsonObject } from '../../../ipc';
import { formProblems } from '../../../lib/object-form-rules';
import { maskPasswords } from '../../../lib/pending-change-text';
import { usePendingChangesStore } from '../../../stores/pending-changes-store';
import { useQueryTabsStore, type FormTabState, type ViewerTab } from '../../../stores/query-tabs-store';
import { useViewerTreeStore } from '../../../stores/viewer-tree-store';
import { buildFormStatements, stagedDescription } from './build-statements';
import { FormProblemsContext } from './form-controls';
import { ObjectFormBody } from './ObjectFormBody';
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
  const [view, setView] = useState<'visual' | 'sql'>('visual');
  const [preview, setPreview] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [staging, setStaging] = useState(false);
  const problems = useMemo(() => formProblems(form.kind, form.params), [form.kind, form.params]);
  // Only the answer for the newest params may show.
  const generation = useRef(0);

  useEffect(() => {
    generation.current += 1;
    const mine = generation.current;
    if (problems.length > 0) {
      // A form with a problem builds nothing; the fields say what is wrong.
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setPreview('');
      setError(null);
      return;
    }
    buildFormStatements(connectionId, form).then(
      (statements) => {
        if (mine !== generation.current) return;
        setPreview(maskPasswords(joinStatements(statements)));
        setError(null);
      },
      (reason) => {
        if (mine !== generation.current) return;
        setPreview('');
        setError(errorText(reason));
      },
    );
    // form.params is the form's whole state; kind and mode never change within a tab.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connectionId, form.params, problems]);

  // A tab closed (or switched away from) drops whatever answer is still on its way.
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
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
      <div className="kv-oeditor__bar">
        <span className="kv-oeditor__title">{`${form.mode} ${form.kind}`}</span>
        <div className="kv-oeditor__actions">
          <div className="kv-oeditor__switch" role="group" aria-label="View">
            {(['visual', 'sql'] as const).map((v) => (
              <button
                key={v}
                type="button"
                aria-label={v === 'visual' ? 'Visual' : 'SQL'}
                aria-pressed={view === v}
                className={`kv-oeditor__switch-btn${view === v ? ' kv-oeditor__switch-btn--on' : ''}`}
                onClick={() => setView(v)}
              >
                {v === 'visual' ? 'Visual' : 'SQL'}
              </button>
            ))}
          </div>
          <button type="button" className="kv-oeditor__stage" disabled={blocked} onClick={() => void stage()}>
            Stage
          </button>
        </div>
      </div>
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
