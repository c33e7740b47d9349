import { describe, expect, it } from 'vitest';
import {
  capabilitiesFor,
  flagForView,
  sidebarViewsFor,
  unsupportedViewText,
  type CapabilityFlag,
} from './capabilities';

const ALL: CapabilityFlag[] = [
  'explorer',
  'queries',
  'objects',
  'visualizer',
  'tools',
  'editing',
  'import',
  'ddl',
  'objectCrud',
  'maintenance',
  'roles',
  'tableManagement',
];

describe('capabilitiesFor', () => {
  const mysql: CapabilityFlag[] = ['explorer', 'queries', 'editing', 'import', 'ddl', 'tools'];
  const cases: { engine: string; on: CapabilityFlag[]; sidebar: string[] }[] = [
    { engine: 'postgresql', on: ALL, sidebar: ['Explorer', 'Queries', 'Schema Visualizer', 'Objects', 'Tools'] },
    { engine: 'mysql', on: mysql, sidebar: ['Explorer', 'Queries', 'Tools'] },
    { engine: 'mariadb', on: mysql, sidebar: ['Explorer', 'Queries', 'Tools'] },
    {
      engine: 'sqlite',
      on: ['explorer', 'queries', 'visualizer', 'editing', 'import', 'ddl', 'tools', 'tableManagement'],
      sidebar: ['Explorer', 'Queries', 'Schema Visualizer', 'Tools'],
    },
    { engine: 'redis', on: [], sidebar: [] },
    { engine: 'oracle', on: [], sidebar: [] },
    { engine: '', on: [], sidebar: [] },
    { engine: 'toString', on: [], sidebar: [] },
    { engine: 'PostgreSQL', on: [], sidebar: [] },
  ];
  for (const c of cases) {
    it(c.engine || '(empty)', () => {
      const caps = capabilitiesFor(c.engine);
      expect(Object.keys(caps).sort()).toEqual([...ALL].sort());
      for (const flag of ALL) expect(caps[flag], flag).toBe(c.on.includes(flag));
      expect(sidebarViewsFor(caps).map((v) => v.label)).toEqual(c.sidebar);
    });
  }

  it('the table cannot be changed through a returned set', () => {
    const caps = capabilitiesFor('redis');
    expect(() => {
      (caps as { explorer: boolean }).explorer = true;
    }).toThrow();
    expect(capabilitiesFor('redis').explorer).toBe(false);
  });

  it('a sidebar without a set uses PostgreSQL', () => {
    expect(sidebarViewsFor()).toHaveLength(5);
  });
});

describe('texts', () => {
  it('names an unsupported view with capitals', () => {
    expect(unsupportedViewText('db-viewer', 'oracle')).toBe('Db Viewer Is Unsupported For Oracle');
    expect(unsupportedViewText('schema-visualizer', 'mysql')).toBe('Schema Visualizer Is Unsupported For Mysql');
  });
  it('an unknown view counts as the explorer', () => {
    expect(flagForView('nowhere')).toBe('explorer');
    expect(flagForView('objects')).toBe('objects');
  });
});
