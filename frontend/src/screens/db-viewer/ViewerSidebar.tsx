import type { ReactNode } from 'react';
import { capabilitiesFor, sidebarViewsFor, type Capabilities } from '../../lib/capabilities';
import { DatabaseIcon, GraphIcon, HomeIcon, ObjectsIcon, QueryIcon, SettingsIcon, ToolsIcon } from './viewer-icons';

const VIEW_ICONS: Record<string, ReactNode> = {
  'db-viewer': <DatabaseIcon size={18} />,
  queries: <QueryIcon size={18} />,
  'schema-visualizer': <GraphIcon size={18} />,
  objects: <ObjectsIcon size={18} />,
  tools: <ToolsIcon size={18} />,
};

export interface ViewerSidebarProps {
  currentView: string;
  onNavigate: (viewId: string) => void;
  capabilities?: Capabilities;
  onHome: () => void;
  onSettings: () => void;
}

function SidebarButton({
  label,
  active,
  onClick,
  children,
}: {
  label: string;
  active?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`kv-sidebar__button${active ? ' kv-sidebar__button--active' : ''}`}
      aria-label={label}
      aria-current={active ? 'page' : undefined}
      data-tooltip={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function ViewerSidebar({ currentView, onNavigate, capabilities, onHome, onSettings }: ViewerSidebarProps) {
  const views = sidebarViewsFor(capabilities ?? capabilitiesFor('postgresql'));
  return (
    <nav className="kv-sidebar" aria-label="Viewer">
      <div className="kv-sidebar__views">
        {views.map((view) => (
          <SidebarButton
            key={view.id}
            label={view.label}
            active={view.id === currentView}
            onClick={() => onNavigate(view.id)}
          >
            {VIEW_ICONS[view.id]}
          </SidebarButton>
        ))}
      </div>
      <div className="kv-sidebar__bottom">
        <SidebarButton label="Home" onClick={onHome}>
          <HomeIcon size={18} />
        </SidebarButton>
        <SidebarButton label="Settings" onClick={onSettings}>
          <SettingsIcon size={18} />
        </SidebarButton>
      </div>
    </nav>
  );
}
