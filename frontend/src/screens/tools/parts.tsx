// Small pieces shared by the job panels.
import type { ReactNode } from 'react';
import { openUrl } from '../../ipc';
import { Button } from '../../components/Button';
import { Select } from '../../components/Select';
import { TextInput } from '../../components/TextInput';
import {
  DOWNLOAD_PAGES,
  hintPlatform,
  INSTALL_HINTS,
  CONFIRM_TEXT,
  programsOf,
  type Family,
  type ToolsStatus,
} from './tools-model';

export function PanelHead({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <header className="kv-tools-panel__head">
      <h2 className="kv-tools-panel__title">{title}</h2>
      <p className="kv-tools-panel__subtitle">{subtitle}</p>
    </header>
  );
}

export function Field({ label, note, children }: { label: string; note?: string; children: ReactNode }) {
  return (
    <div className="kv-tools-field">
      <span className="kv-tools-field__label">
        {label}
        {note ? <span className="kv-tools-field__note"> {note}</span> : null}
      </span>
      {children}
    </div>
  );
}

export function Check({
  label,
  hint,
  checked,
  onChange,
  disabled,
}: {
  label: string;
  hint?: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <label className={`kv-tools-check${disabled ? ' kv-tools-check--disabled' : ''}`}>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
      {hint ? <code className="kv-tools-check__hint">{hint}</code> : null}
    </label>
  );
}

export function ConfirmCheck({
  testId,
  checked,
  onChange,
}: {
  testId: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="kv-tools-confirm">
      <input type="checkbox" data-testid={testId} checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{CONFIRM_TEXT}</span>
    </label>
  );
}

export function SchemaSelect({
  value,
  onChange,
  schemas,
  disabled,
  emptyLabel = 'All schemas',
}: {
  value: string;
  onChange: (v: string) => void;
  schemas: string[];
  disabled?: boolean;
  emptyLabel?: string;
}) {
  const options = [{ value: '', label: emptyLabel }, ...schemas.map((s) => ({ value: s, label: s }))];
  return (
    <Field label="Schema" note="(optional)">
      <Select label="Schema" value={value} onChange={onChange} options={options} disabled={disabled} />
    </Field>
  );
}

/** The notice shown instead of a Backup or Restore form when its client program is missing. */
export function MissingToolNotice({
  family,
  heading,
  program,
}: {
  family: 'postgresql' | 'mysql';
  heading: string;
  /** The program named in the Windows hint. */
  program: string;
}) {
  const platform = hintPlatform(typeof navigator === 'undefined' ? '' : navigator.platform);
  const vendor = family === 'postgresql' ? 'PostgreSQL' : 'MySQL';
  const url = DOWNLOAD_PAGES[family];
  return (
    <div className="kv-tools-notice" role="status">
      <h3 className="kv-tools-notice__title">{heading}</h3>
      <p>The {vendor} client tools are required for backup/restore operations. Install them using:</p>
      {platform === 'windows' ? (
        <p className="kv-tools-notice__hint">
          Download the {vendor} installer from{' '}
          <a
            href={url}
            onClick={(e) => {
              e.preventDefault();
              void openUrl(url).catch(() => {});
            }}
          >
            {url}
          </a>{' '}
          and make sure {program} is in the PATH.
        </p>
      ) : (
        <pre className="kv-tools-notice__hint">{INSTALL_HINTS[family][platform]}</pre>
      )}
    </div>
  );
}

const PROGRAM_NAMES = {
  postgresql: { dump: 'pg_dump', restore: 'pg_restore' },
  mysql: { dump: 'mysqldump', restore: 'mysql' },
} as const;

/**
 * A Backup or Restore form, once its client program is known to be there: until then a line saying
 * it is looked for, and the install notice when it is missing (nothing for a missing bundled one).
 * SQLite needs no program.
 */
function ProgramGate({
  family,
  tool,
  role,
  children,
}: {
  family: Family;
  tool: { checking: boolean; status: ToolsStatus | null };
  role: 'dump' | 'restore';
  children: ReactNode;
}) {
  if (family === 'sqlite') return children;
  const name = PROGRAM_NAMES[family][role];
  if (tool.checking || tool.status === null) return <p className="kv-tools-checking">{`Checking for ${name}...`}</p>;
  const program = programsOf(family, tool.status)[role === 'dump' ? 0 : 1];
  if (program.found) return children;
  if (program.source === 'bundled') return null;
  const heading = name === 'mysql' ? 'mysql client not found' : `${name} not found`;
  return <MissingToolNotice family={family} heading={heading} program={program.name} />;
}

/** A Backup or Restore panel: its head, and below it the form behind the panel's program. */
/** The connection and database a job acts on, named before Start. */
export function JobTarget({ name, database }: { name: string; database: string | null }) {
  return (
    <div className="kv-tools-target" data-testid="job-target">
      <Field label="Connection">
        <span className="kv-tools-fixed">{name}</span>
      </Field>
      <Field label="Database">
        <span className="kv-tools-fixed">{database ?? 'none selected'}</span>
      </Field>
    </div>
  );
}

export function FileJobPanel({
  title,
  subtitle,
  family,
  tool,
  role,
  target,
  children,
}: {
  title: string;
  subtitle: string;
  family: Family;
  tool: { checking: boolean; status: ToolsStatus | null };
  role: 'dump' | 'restore';
  target: { name: string; database: string | null };
  children: ReactNode;
}) {
  return (
    <section className="kv-tools-panel" aria-label={title}>
      <PanelHead title={title} subtitle={subtitle} />
      <ProgramGate family={family} tool={tool} role={role}>
        <div className="kv-tools-form">
          <JobTarget name={target.name} database={target.database} />
          {children}
        </div>
      </ProgramGate>
    </section>
  );
}

/** The file field of the backup and restore forms, with its Browse button. */
export function PathField({
  label,
  value,
  onChange,
  onBrowse,
}: {
  label: string;
  value: string;
  onChange: (path: string) => void;
  onBrowse: () => void;
}) {
  return (
    <Field label={label}>
      <div className="kv-tools-path">
        <TextInput
          aria-label={label}
          placeholder="/path/to/backup.dump"
          value={value}
          onChange={onChange}
          spellCheck={false}
        />
        <Button variant="secondary" aria-label="Browse for file" onClick={onBrowse}>
          …
        </Button>
      </div>
    </Field>
  );
}
