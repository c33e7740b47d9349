// Which database-viewer features each engine offers. One table; screens ask it and nothing else.

export interface Capabilities {
  explorer: boolean;
  queries: boolean;
  objects: boolean;
  visualizer: boolean;
  tools: boolean;
  editing: boolean;
  import: boolean;
  ddl: boolean;
  objectCrud: boolean;
  maintenance: boolean;
  roles: boolean;
  tableManagement: boolean;
}

export type CapabilityFlag = keyof Capabilities;

const NONE: Capabilities = {
  explorer: false,
  queries: false,
  objects: false,
  visualizer: false,
  tools: false,
  editing: false,
  import: false,
  ddl: false,
  objectCrud: false,
  maintenance: false,
  roles: false,
  tableManagement: false,
};

function withFlags(...flags: CapabilityFlag[]): Capabilities {
  const set = { ...NONE };
  for (const flag of flags) set[flag] = true;
  return Object.freeze(set);
}

const MYSQL_FAMILY: CapabilityFlag[] = ['explorer', 'queries', 'editing', 'import', 'ddl', 'tools'];

export const CAPABILITIES: Readonly<Record<string, Capabilities>> = Object.freeze({
  postgresql: withFlags(...(Object.keys(NONE) as CapabilityFlag[])),
  mysql: withFlags(...MYSQL_FAMILY),
  mariadb: withFlags(...MYSQL_FAMILY),
  sqlite: withFlags('explorer', 'queries', 'visualizer', 'editing', 'import', 'ddl', 'tools', 'tableManagement'),
  redis: withFlags(),
});

const EMPTY = Object.freeze({ ...NONE });

/** The engine's capability set; an engine outside the table gets none. */
export function capabilitiesFor(engine: string): Capabilities {
  return Object.prototype.hasOwnProperty.call(CAPABILITIES, engine) ? (CAPABILITIES[engine] ?? EMPTY) : EMPTY;
}

export interface SidebarView {
  id: string;
  label: string;
  flag: CapabilityFlag;
}

/** The database viewer's sidebar views and the flag that governs each; "Home" and "Settings" are always shown. */
export const SIDEBAR_VIEWS: readonly SidebarView[] = [
  { id: 'db-viewer', label: 'Explorer', flag: 'explorer' },
  { id: 'queries', label: 'Queries', flag: 'queries' },
  { id: 'schema-visualizer', label: 'Schema Visualizer', flag: 'visualizer' },
  { id: 'objects', label: 'Objects', flag: 'objects' },
  { id: 'tools', label: 'Tools', flag: 'tools' },
];

/** Sidebar entries an engine offers, in sidebar order; no set given means PostgreSQL's. */
export function sidebarViewsFor(caps: Capabilities = capabilitiesFor('postgresql')): SidebarView[] {
  return SIDEBAR_VIEWS.filter((view) => caps[view.flag]);
}

/** The flag governing a sidebar view; an unknown view id counts as the explorer. */
export function flagForView(viewId: string): CapabilityFlag {
  return SIDEBAR_VIEWS.find((view) => view.id === viewId)?.flag ?? 'explorer';
}

export const REDIS_UNSUPPORTED_TEXT =
  "Redis browsing isn't supported yet — this connection can be tested and used from the Home screen.";

function capitalizeWords(text: string): string {
  return text.replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
}

/** "Schema Visualizer Is Unsupported For Mysql": the view id's first hyphen as a blank, every word capitalised. */
export function unsupportedViewText(viewId: string, engine: string): string {
  return capitalizeWords(`${viewId.replace('-', ' ')} is unsupported for ${engine}`);
}
