// User preferences in five tabs. Every change is written at once; the store reloads after each write,
// so the controls always show what the backend kept.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { Select, type SelectOption } from '../../components/Select';
import { Switch } from '../../components/Switch';
import { TextInput } from '../../components/TextInput';
import { errorText, type Settings } from '../../ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { notify } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { useUiStore } from '../../stores/ui-store';
import { ArrowLeftIcon } from '../home';
import { exportSettingsToFile, importSettingsFromFile, readdDemo, regenerateDemo } from './settings-actions';
import {
  ACCENT_COLORS,
  DEFAULT_PORT_MAP,
  EDITOR_FONT_FAMILIES,
  EDITOR_FONT_SIZES,
  FONT_SIZES,
  PAGE_SIZES,
  PORT_ENGINES,
  portToWrite,
  REFRESH_RATES,
  TAB_SIZES,
  THEME_PREVIEW,
  THEMES,
  WORD_WRAP,
} from './settings-model';
import { ShortcutsTab } from './ShortcutsTab';
import { TagsTab } from './TagsTab';
import './settings.css';

const TABS = ['General', 'Editor', 'Tags', 'Shortcuts', 'Advanced'] as const;
type TabName = (typeof TABS)[number];

type Write = (key: string, value: string) => void;

function Row({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <div className="kv-settings__row">
      <div className="kv-settings__row-text">
        <span className="kv-settings__row-title">{title}</span>
        <span className="kv-settings__row-description">{description}</span>
      </div>
      <div className="kv-settings__control">{children}</div>
    </div>
  );
}

/** A row of one drop-down that writes `setting`, named by the title unless `label` is given. */
function SelectRow({
  title,
  description,
  label = title,
  setting,
  value,
  options,
  write,
}: {
  title: string;
  description: string;
  label?: string;
  setting: string;
  value: string;
  options: readonly SelectOption[];
  write: Write;
}) {
  return (
    <Row title={title} description={description}>
      <Select label={label} value={value} options={options} onChange={(v) => write(setting, v)} />
    </Row>
  );
}

/** A row of one on/off switch that writes `setting` as "true" or "false". */
function SwitchRow({
  title,
  description,
  setting,
  checked,
  write,
}: {
  title: string;
  description: string;
  setting: string;
  checked: boolean;
  write: Write;
}) {
  return (
    <Row title={title} description={description}>
      <Switch label={title} checked={checked} onChange={(on) => write(setting, String(on))} />
    </Row>
  );
}

/** A row whose control is one plain button. */
function ButtonRow({
  title,
  description,
  button,
  onClick,
}: {
  title: string;
  description: string;
  button: string;
  onClick: () => void;
}) {
  return (
    <Row title={title} description={description}>
      <button type="button" className="kv-plain-button" onClick={onClick}>
        {button}
      </button>
    </Row>
  );
}

function Section({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="kv-settings__section">
      {title && <h3 className="kv-settings__section-title">{title}</h3>}
      {children}
    </section>
  );
}

type Palette = Readonly<Record<'canvas' | 'surface' | 'sidebar' | 'text' | 'muted' | 'accent', string>>;

function MiniWindow({ palette }: { palette: Palette }) {
  return (
    <span className="kv-theme-card__window" style={{ background: palette.canvas }}>
      <span className="kv-theme-card__bar" style={{ background: palette.surface }}>
        <span style={{ background: palette.accent }} />
        <span style={{ background: palette.muted }} />
        <span style={{ background: palette.muted }} />
      </span>
      <span className="kv-theme-card__body">
        <span className="kv-theme-card__sidebar" style={{ background: palette.sidebar }} />
        <span className="kv-theme-card__lines">
          <span style={{ background: palette.text, width: '100%' }} />
          <span style={{ background: palette.muted, width: '66%' }} />
          <span style={{ background: palette.muted, width: '50%' }} />
        </span>
      </span>
    </span>
  );
}

function ThemePreview({ theme }: { theme: string }) {
  if (theme === 'system') {
    return (
      <span className="kv-theme-card__preview">
        <MiniWindow palette={THEME_PREVIEW.dark} />
        <span className="kv-theme-card__half">
          <MiniWindow palette={THEME_PREVIEW.light} />
        </span>
      </span>
    );
  }
  return (
    <span className="kv-theme-card__preview">
      <MiniWindow palette={theme === 'light' ? THEME_PREVIEW.light : THEME_PREVIEW.dark} />
    </span>
  );
}

function GeneralTab({ settings, write }: { settings: Settings; write: Write }) {
  const folders = useConnectionsStore((s) => s.folders);
  const [confirmRegenerate, setConfirmRegenerate] = useState(false);
  const [regenerating, setRegenerating] = useState(false);

  const folderOptions = [{ value: '', label: 'None' }, ...folders.map((f) => ({ value: f.id, label: f.name }))];

  return (
    <div className="kv-settings__sections">
      <Section title="Appearance">
        <Row title="Theme" description="Choose your preferred appearance.">
          <div className="kv-theme-cards" role="radiogroup" aria-label="Theme">
            {THEMES.map((t) => (
              <button
                key={t.value}
                type="button"
                role="radio"
                aria-checked={settings.theme === t.value}
                aria-label={t.label}
                className={`kv-theme-card${settings.theme === t.value ? ' kv-theme-card--on' : ''}`}
                onClick={() => write('theme', t.value)}
              >
                <ThemePreview theme={t.value} />
                <span className="kv-theme-card__label">{t.label}</span>
              </button>
            ))}
          </div>
        </Row>
        <SelectRow
          title="Font size"
          description="Adjust the application font size."
          setting="font_size"
          value={settings.font_size}
          options={FONT_SIZES}
          write={write}
        />
        <Row title="Accent color" description="Used for buttons, active states, and highlights.">
          <div className="kv-swatches" role="radiogroup" aria-label="Accent color">
            {ACCENT_COLORS.map((color) => {
              const on = settings.accent_color.toLowerCase() === color.toLowerCase();
              return (
                <button
                  key={color}
                  type="button"
                  role="radio"
                  aria-checked={on}
                  aria-label={color}
                  className={`kv-swatch kv-swatch--md${on ? ' kv-swatch--on' : ''}`}
                  style={{ background: color }}
                  onClick={() => write('accent_color', color)}
                />
              );
            })}
          </div>
        </Row>
      </Section>
      <Section title="Workspace">
        <SelectRow
          title="Default folder"
          description="Select the folder to show on startup."
          setting="default_folder_id"
          value={settings.default_folder_id ?? ''}
          options={folderOptions}
          write={write}
        />
      </Section>
      <Section title="Table defaults">
        <SelectRow
          title="Auto-refresh rate"
          description="How often tables auto-refresh by default."
          setting="table_refresh_rate"
          value={String(settings.table_refresh_rate ?? 0)}
          options={REFRESH_RATES}
          write={write}
        />
        <SelectRow
          title="Rows per page"
          description="Default number of rows shown per page."
          setting="table_page_size"
          value={String(settings.table_page_size ?? 50)}
          options={PAGE_SIZES}
          write={write}
        />
      </Section>
      <Section title="Data">
        <ButtonRow
          title="Export settings"
          description="Save your settings to a JSON file."
          button="Export settings"
          onClick={() => void exportSettingsToFile()}
        />
        <ButtonRow
          title="Import settings"
          description="Restore settings from a previously exported JSON file."
          button="Import settings"
          onClick={() => void importSettingsFromFile()}
        />
      </Section>
      <Section title="Demo">
        <ButtonRow
          title="Re-add demo database"
          description="Re-create the demo SQLite connection if it was deleted."
          button="Re-add demo"
          onClick={() => void readdDemo()}
        />
        <Row
          title="Regenerate demo database"
          description="Reset the demo to its original state. Any edits or changes you made against the demo are lost."
        >
          <button
            type="button"
            className="kv-plain-button kv-plain-button--danger"
            disabled={regenerating}
            onClick={() => setConfirmRegenerate(true)}
          >
            {regenerating ? 'Regenerating…' : 'Regenerate demo'}
          </button>
        </Row>
      </Section>
      <ConfirmDialog
        open={confirmRegenerate}
        title="Regenerate demo database?"
        message="This deletes the current demo file and re-seeds it with fresh data. Any edits or changes you made against the demo will be lost."
        confirmLabel="Regenerate"
        onCancel={() => setConfirmRegenerate(false)}
        onConfirm={() => {
          setConfirmRegenerate(false);
          setRegenerating(true);
          void regenerateDemo().finally(() => setRegenerating(false));
        }}
      />
    </div>
  );
}

function EditorTab({ settings, write }: { settings: Settings; write: Write }) {
  const numbers = (list: readonly number[]) => list.map((n) => ({ value: String(n), label: String(n) }));
  return (
    <div className="kv-settings__sections">
      <Section>
        <SelectRow
          title="Font size"
          description="Editor font size in pixels"
          label="Editor font size"
          setting="editor_font_size"
          value={String(settings.editor_font_size)}
          options={numbers(EDITOR_FONT_SIZES)}
          write={write}
        />
        <SelectRow
          title="Font family"
          description="Monospace font for the SQL editor"
          setting="editor_font_family"
          value={settings.editor_font_family}
          options={EDITOR_FONT_FAMILIES.map((f) => ({ value: f, label: f }))}
          write={write}
        />
        <SelectRow
          title="Word wrap"
          description="Wrap long lines in the editor"
          setting="editor_word_wrap"
          value={settings.editor_word_wrap}
          options={WORD_WRAP}
          write={write}
        />
        <SwitchRow
          title="Minimap"
          description="Show the code minimap"
          setting="editor_minimap"
          checked={settings.editor_minimap}
          write={write}
        />
        <SelectRow
          title="Tab size"
          description="Spaces per indentation level"
          setting="editor_tab_size"
          value={String(settings.editor_tab_size)}
          options={numbers(TAB_SIZES)}
          write={write}
        />
      </Section>
    </div>
  );
}

function PortField({
  engine,
  label,
  settings,
  write,
}: {
  engine: string;
  label: string;
  settings: Settings;
  write: Write;
}) {
  const stored = settings.default_ports?.[engine];
  const shown = stored === null || stored === undefined ? '' : String(stored);
  // Typed text stays local until the backend's answer arrives, so fast typing loses nothing.
  const [text, setText] = useState(shown);
  const [followed, setFollowed] = useState(shown);
  const input = useRef<HTMLInputElement>(null);
  if (followed !== shown) {
    setFollowed(shown);
    setText(shown);
  }
  return (
    <TextInput
      type="number"
      className="kv-settings__port"
      aria-label={`${label} port`}
      ref={input}
      value={text}
      onChange={(next) => {
        setText(next);
        // A number field reports a partial entry ("-", "1e") as empty: that is no clearing.
        const port = input.current?.validity.badInput ? undefined : portToWrite(next);
        if (port === undefined) return;
        const map = { ...(settings.default_ports ?? DEFAULT_PORT_MAP) };
        map[engine] = port;
        write('default_ports', JSON.stringify(map));
      }}
    />
  );
}

function AdvancedTab({ settings, write }: { settings: Settings; write: Write }) {
  return (
    <div className="kv-settings__sections">
      <Section title="Safety">
        <SwitchRow
          title="Confirm before delete"
          description="Show a confirmation dialog before deleting connections or folders."
          setting="confirm_before_delete"
          checked={settings.confirm_before_delete}
          write={write}
        />
      </Section>
      <Section title="Default ports">
        {PORT_ENGINES.map(({ id, label }) => (
          <Row key={id} title={label} description={`Default port for new ${label} connections.`}>
            <PortField engine={id} label={label} settings={settings} write={write} />
          </Row>
        ))}
      </Section>
    </div>
  );
}

export function SettingsScreen() {
  const settings = useSettingsStore((s) => s.settings);
  const closeSettings = useUiStore((s) => s.closeSettings);
  const [tab, setTab] = useState<TabName>('General');

  useEffect(() => {
    void useSettingsStore.getState().load();
  }, []);

  const write = useCallback<Write>((key, value) => {
    useSettingsStore
      .getState()
      .updateSetting(key, value)
      .catch((reason: unknown) => notify(`Failed to save setting: ${errorText(reason)}`, 'error'));
  }, []);

  let content: ReactNode = null;
  if (tab === 'Tags') content = <TagsTab />;
  else if (tab === 'Shortcuts') content = <ShortcutsTab write={write} />;
  else if (settings) {
    if (tab === 'General') content = <GeneralTab settings={settings} write={write} />;
    else if (tab === 'Editor') content = <EditorTab settings={settings} write={write} />;
    else content = <AdvancedTab settings={settings} write={write} />;
  }

  return (
    <div className="kv-settings">
      <aside className="kv-settings__nav">
        <button type="button" className="kv-settings__back" onClick={closeSettings}>
          <ArrowLeftIcon size={14} />
          Back
        </button>
        <div role="tablist" aria-label="Settings sections" aria-orientation="vertical" className="kv-settings__tabs">
          {TABS.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              className={`kv-settings__tab${tab === name ? ' kv-settings__tab--on' : ''}`}
              onClick={() => setTab(name)}
            >
              {name}
            </button>
          ))}
        </div>
      </aside>
      <div className="kv-settings__main">
        <h2 className="kv-settings__heading">{tab}</h2>
        <div key={tab} className="kv-settings__content" role="tabpanel" aria-label={tab}>
          {content}
        </div>
      </div>
    </div>
  );
}
