import { describe, expect, it } from 'vitest';
import { backupSaveTarget, familyOf, hintPlatform, restoreOpenExtensions } from './tools-model';

describe('tools model', () => {
  it('families by saved engine word', () => {
    const cases = [
      ['postgresql', 'postgresql'],
      ['mysql', 'mysql'],
      ['mariadb', 'mysql'],
      ['sqlite', 'sqlite'],
      [undefined, 'postgresql'],
    ] as const;
    for (const [dbType, family] of cases) expect(familyOf(dbType), String(dbType)).toBe(family);
  });

  it('install hint platform from the platform text', () => {
    const cases = [
      ['MacIntel', 'mac'],
      ['darwin', 'mac'],
      ['Linux x86_64', 'linux'],
      ['Win32', 'windows'],
      ['', 'linux'],
      ['FreeBSD amd64', 'linux'],
    ] as const;
    for (const [platform, hint] of cases) expect(hintPlatform(platform), platform).toBe(hint);
  });

  it('save-picker extensions and default names by family and format', () => {
    const cases = [
      { family: 'postgresql', format: 'custom', extensions: ['dump', 'custom'], defaultName: 'backup.dump' },
      { family: 'postgresql', format: 'plain', extensions: ['sql'], defaultName: 'backup.sql' },
      { family: 'postgresql', format: 'tar', extensions: ['tar'], defaultName: 'backup.tar' },
      { family: 'postgresql', format: 'directory', extensions: [], defaultName: 'backup.tar' },
      { family: 'mysql', format: 'custom', extensions: ['sql'], defaultName: 'backup.sql' },
      { family: 'sqlite', format: 'custom', extensions: ['db', 'sqlite', 'sql'], defaultName: 'backup.db' },
    ] as const;
    for (const c of cases) {
      expect(backupSaveTarget(c.family, c.format), `${c.family} ${c.format}`).toEqual({
        extensions: c.extensions,
        defaultName: c.defaultName,
      });
    }
    expect(restoreOpenExtensions('postgresql')).toEqual(['dump', 'sql', 'tar', 'custom', 'gz']);
    expect(restoreOpenExtensions('mysql')).toEqual(['sql']);
    expect(restoreOpenExtensions('sqlite')).toEqual(['db', 'sqlite', 'sql']);
  });
});
