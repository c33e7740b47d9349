// The bar over a form tab: its title, the Visual / SQL switch (also the Pending Changes panel's) and
// the button that stages the form.

export type EditorView = 'visual' | 'sql';

/**
 * Two pressed-or-not buttons choosing between a visual list or form and its statements; `block` is
 * the class prefix of the surface it sits on.
 */
export function ViewSwitch({
  label,
  view,
  onView,
  block = 'kv-oeditor',
}: {
  label: string;
  view: EditorView;
  onView: (view: EditorView) => void;
  block?: string;
}) {
  return (
    <div className={`${block}__switch`} role="group" aria-label={label}>
      {(['visual', 'sql'] as const).map((v) => (
        <button
          key={v}
          type="button"
          aria-pressed={view === v}
          className={`${block}__switch-btn${view === v ? ` ${block}__switch-btn--on` : ''}`}
          onClick={() => onView(v)}
        >
          {v === 'visual' ? 'Visual' : 'SQL'}
        </button>
      ))}
    </div>
  );
}

export function StageButton({
  label = 'Stage',
  disabled,
  onStage,
}: {
  label?: string;
  disabled: boolean;
  onStage: () => void;
}) {
  return (
    <button type="button" className="kv-oeditor__stage" disabled={disabled} onClick={onStage}>
      {label}
    </button>
  );
}

export function EditorBar({
  title,
  view,
  onView,
  stageLabel,
  blocked,
  onStage,
}: {
  title: string;
  view: EditorView;
  onView: (view: EditorView) => void;
  stageLabel?: string;
  blocked: boolean;
  onStage: () => void;
}) {
  return (
    <div className="kv-oeditor__bar">
      <span className="kv-oeditor__title">{title}</span>
      <div className="kv-oeditor__actions">
        <ViewSwitch label="View" view={view} onView={onView} />
        <StageButton label={stageLabel} disabled={blocked} onStage={onStage} />
      </div>
    </div>
  );
}
