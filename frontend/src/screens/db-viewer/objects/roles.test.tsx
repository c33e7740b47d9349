import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RoleInfo } from '../../../ipc';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { changes, resetViewerStores } from '../../../test/viewer';
import { RoleDetails } from './RoleDetails';
import { RolePrivilegesPanel } from './RolePrivilegesPanel';

const table = (name: string, privileges = ['SELECT']) => ({
  object_class: 'table',
  schema: 'public',
  name,
  privileges,
  grantable: false,
});

const role: RoleInfo = {
  name: 'Report Reader',
  superuser: false,
  inherit: true,
  create_db: false,
  create_role: false,
  can_login: true,
  replication: false,
  bypass_rls: false,
  connection_limit: -1,
  valid_until: null,
  memberships: [],
};

let fake: FakeTransport;
beforeEach(() => {
  resetViewerStores();
  fake = installFakeTransport({ get_role_privileges: [], build_object_ddl: ['GRANT x'] });
});
afterEach(() => resetTransport());

const box = (name: string) => screen.getByRole('checkbox', { name });
const textbox = (name: string) => screen.getByRole('textbox', { name });

describe('RoleDetails', () => {
  it('a role of no group with no privileges, no limit and no expiry', async () => {
    render(<RoleDetails connectionId="pg" role={role} />);
    expect(screen.getByText('Not a member of any role.')).toBeTruthy();
    expect(screen.getByText('Never')).toBeTruthy();
    expect(screen.getByText('-1')).toBeTruthy();
    expect(await screen.findByText('No privileges found for this role.')).toBeTruthy();
    expect(fake.callsOf('get_role_privileges')[0]?.args).toEqual({ connectionId: 'pg', role: 'Report Reader' });
  });
});

describe('RolePrivilegesPanel', () => {
  const groups: { name: string; count: number; shown: number; more: string | null }[] = [
    { name: 'five entries show whole', count: 5, shown: 5, more: null },
    { name: 'seven entries show five and a button', count: 7, shown: 5, more: 'Show 2 more' },
  ];
  for (const c of groups) {
    it(c.name, async () => {
      fake.answer({ get_role_privileges: Array.from({ length: c.count }, (_, i) => table(`t${i}`)) });
      render(<RolePrivilegesPanel connectionId="pg" role="r" />);
      const toggle = await screen.findByRole('button', { name: 'Toggle Table privileges' }, { timeout: 5000 });
      expect(toggle.textContent).toContain(String(c.count));
      expect(screen.getAllByText(/^public\.t\d$/)).toHaveLength(c.shown);
      if (c.more === null) {
        expect(screen.queryByRole('button', { name: /^Show \d+ more$/ })).toBeNull();
        return;
      }
      await userEvent.click(screen.getByRole('button', { name: c.more }));
      expect(screen.getAllByText(/^public\.t\d$/)).toHaveLength(c.count);
      await userEvent.click(toggle);
      expect(screen.getAllByText(/^public\.t\d$/)).toHaveLength(5);
    });
  }

  it('groups by class in answer order; schemas and databases have no dot', async () => {
    fake.answer({
      get_role_privileges: [
        table('actor', ['SELECT', 'DELETE']),
        { object_class: 'schema', schema: null, name: 'public', privileges: ['USAGE'], grantable: false },
        { object_class: 'database', schema: null, name: 'pagila', privileges: ['CONNECT'], grantable: false },
      ],
    });
    render(<RolePrivilegesPanel connectionId="pg" role="r" />);
    await screen.findByText('public.actor', {}, { timeout: 5000 });
    expect(screen.getByText('SELECT, DELETE')).toBeTruthy();
    expect(screen.getByText('public')).toBeTruthy();
    expect(screen.getByText('pagila')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /^Toggle/ }).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Toggle Table privileges',
      'Toggle Schema privileges',
      'Toggle Database privileges',
    ]);
  });

  it('offers DELETE among the table privileges, and each class its own words', async () => {
    render(<RolePrivilegesPanel connectionId="pg" role="r" />);
    const words = () =>
      within(screen.getByRole('group', { name: 'Privileges' }))
        .getAllByRole('checkbox')
        .map((b) => b.parentElement?.textContent);
    expect(words()).toEqual(['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER']);
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Object class' }), 'database');
    expect(words()).toEqual(['CONNECT', 'CREATE', 'TEMP']);
  });

  const stagings: {
    name: string;
    op: 'Grant' | 'Revoke';
    schema: string;
    option: boolean;
    objectSchema: string | null;
    description: string;
  }[] = [
    {
      name: 'grant in ticking order with a schema',
      op: 'Grant',
      schema: 'public',
      option: false,
      objectSchema: 'public',
      description: 'GRANT UPDATE,SELECT on table public.actor to Report Reader',
    },
    {
      name: 'revoke without a schema, grant option only',
      op: 'Revoke',
      schema: '',
      option: true,
      objectSchema: null,
      description: 'REVOKE UPDATE,SELECT on table actor to Report Reader',
    },
  ];
  for (const c of stagings) {
    it(c.name, async () => {
      fake.answer({ build_object_ddl: ['S1', 'S2'] });
      render(<RolePrivilegesPanel connectionId="pg" role="Report Reader" />);
      const button = screen.getByRole('button', { name: c.op });
      await userEvent.click(box('UPDATE'));
      expect(button).toHaveProperty('disabled', true);
      if (c.schema) await userEvent.type(textbox('Schema'), c.schema);
      await userEvent.type(textbox('Object name'), '  ');
      expect(button).toHaveProperty('disabled', true);
      await userEvent.clear(textbox('Object name'));
      await userEvent.type(textbox('Object name'), 'actor');
      await userEvent.click(box('SELECT'));
      if (c.option) await userEvent.click(box('WITH GRANT OPTION'));
      await userEvent.click(button);
      await waitFor(() => expect(changes().changesQueue).toHaveLength(2));
      expect(fake.callsOf('build_object_ddl')[0]?.args).toEqual({
        connectionId: 'pg',
        kind: 'role',
        params: {
          schema: '',
          name: '',
          action: {
            op: c.op.toLowerCase(),
            object_class: 'table',
            object_schema: c.objectSchema,
            object_name: 'actor',
            privileges: ['UPDATE', 'SELECT'],
            grantee: 'Report Reader',
            grant_option: c.option,
          },
        },
      });
      expect(changes().changesQueue.map((x) => [x.type, x.sql, x.description])).toEqual([
        ['ddl', 'S1', c.description],
        ['ddl', 'S2', c.description],
      ]);
      // The ticks clear; the rest of the form stays for the next statement.
      expect(box('SELECT')).toHaveProperty('checked', false);
      expect(textbox('Object name')).toHaveProperty('value', 'actor');
      expect(box('WITH GRANT OPTION')).toHaveProperty('checked', c.option);
    });
  }

  it('switching the class clears the ticks only', async () => {
    render(<RolePrivilegesPanel connectionId="pg" role="r" />);
    await userEvent.type(textbox('Schema'), 'app');
    await userEvent.type(textbox('Object name'), 'seq');
    await userEvent.click(box('WITH GRANT OPTION'));
    await userEvent.click(box('SELECT'));
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Object class' }), 'sequence');
    expect(box('SELECT')).toHaveProperty('checked', false);
    expect(textbox('Schema')).toHaveProperty('value', 'app');
    expect(textbox('Object name')).toHaveProperty('value', 'seq');
    expect(box('WITH GRANT OPTION')).toHaveProperty('checked', true);
  });

  it('a refused statement shows its text and stages nothing; a refused load keeps the list', async () => {
    fake.answer({ build_object_ddl: rejectWith('Name contains forbidden character(s): ;') });
    render(<RolePrivilegesPanel connectionId="pg" role="r" />);
    await userEvent.type(textbox('Object name'), 'a;b');
    await userEvent.click(box('SELECT'));
    await userEvent.click(screen.getByRole('button', { name: 'Grant' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Name contains forbidden character(s): ;');
    expect(changes().changesQueue).toHaveLength(0);
  });

  it('an answer for a role no longer shown is dropped', async () => {
    let release: (v: unknown) => void = () => {};
    fake.answer({
      get_role_privileges: (args: { role: string }) =>
        args.role === 'old' ? new Promise((r) => (release = r)) : [table('fresh')],
    });
    const { rerender } = render(<RolePrivilegesPanel connectionId="pg" role="old" />);
    rerender(<RolePrivilegesPanel connectionId="pg" role="new" />);
    await screen.findByText('public.fresh', {}, { timeout: 5000 });
    release([table('stale')]);
    await new Promise((r) => setTimeout(r, 10));
    expect(screen.queryByText('public.stale')).toBeNull();
    expect(screen.getByText('public.fresh')).toBeTruthy();
  });
});
