// In-page stand-in for the native file pickers, used where the page runs in a browser tab.
// Plain DOM rather than React so that it works from any caller, with or without a mounted view.

export interface PathPickerRequest {
  title: string;
  initialPath?: string;
  confirmLabel?: string;
}

/** Asks for a path; resolves with the trimmed text on OK, null on Cancel or Escape. */
export function askForPath(request: PathPickerRequest, doc: Document = document): Promise<string | null> {
  return new Promise((resolve) => {
    const backdrop = doc.createElement('div');
    backdrop.setAttribute('data-testid', 'path-picker');
    Object.assign(backdrop.style, {
      position: 'fixed',
      inset: '0',
      zIndex: '200',
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
      background: 'rgba(10, 10, 11, 0.6)',
    });

    const panel = doc.createElement('form');
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-modal', 'true');
    panel.setAttribute('aria-label', request.title);
    Object.assign(panel.style, {
      display: 'flex',
      flexDirection: 'column',
      gap: '0.75rem',
      width: '28rem',
      maxWidth: 'calc(100vw - 2rem)',
      padding: '1.5rem',
      borderRadius: '1rem',
      background: 'var(--color-surface, #18181b)',
      color: 'var(--color-text, #fafafa)',
      border: '1px solid var(--color-border, #27272a)',
      fontFamily: 'inherit',
    });

    const heading = doc.createElement('h2');
    heading.textContent = request.title;
    Object.assign(heading.style, { margin: '0', fontSize: '1.125rem', fontWeight: '500' });

    const input = doc.createElement('input');
    input.type = 'text';
    input.value = request.initialPath ?? '';
    input.placeholder = '/path/to/file';
    input.setAttribute('aria-label', 'Path');
    input.setAttribute('data-testid', 'path-picker-input');
    input.spellcheck = false;
    Object.assign(input.style, {
      padding: '0.5rem 0.75rem',
      borderRadius: '0.5rem',
      border: '1px solid var(--color-border, #27272a)',
      background: 'var(--color-canvas, #0a0a0b)',
      color: 'inherit',
      font: 'inherit',
    });

    const row = doc.createElement('div');
    Object.assign(row.style, { display: 'flex', justifyContent: 'flex-end', gap: '0.5rem' });

    const cancel = doc.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    cancel.setAttribute('data-testid', 'path-picker-cancel');

    const ok = doc.createElement('button');
    ok.type = 'submit';
    ok.textContent = request.confirmLabel ?? 'OK';
    ok.setAttribute('data-testid', 'path-picker-ok');

    for (const button of [cancel, ok]) {
      Object.assign(button.style, {
        padding: '0.375rem 1rem',
        borderRadius: '9999px',
        border: '1px solid var(--color-border, #27272a)',
        background: button === ok ? 'var(--color-accent, #2563eb)' : 'transparent',
        color: button === ok ? '#fff' : 'inherit',
        font: 'inherit',
        cursor: 'pointer',
      });
    }

    row.append(cancel, ok);
    panel.append(heading, input, row);
    backdrop.append(panel);

    let settled = false;
    const finish = (value: string | null) => {
      if (settled) return;
      settled = true;
      doc.removeEventListener('keydown', onKey, true);
      backdrop.remove();
      resolve(value);
    };
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key === 'Escape') {
        ev.preventDefault();
        ev.stopPropagation();
        finish(null);
      }
    };
    panel.addEventListener('submit', (ev) => {
      ev.preventDefault();
      const path = input.value.trim();
      // An empty path is not a choice; keep asking.
      if (path === '') {
        input.focus();
        return;
      }
      finish(path);
    });
    cancel.addEventListener('click', () => finish(null));
    doc.addEventListener('keydown', onKey, true);

    doc.body.append(backdrop);
    input.focus();
    input.select();
  });
}
