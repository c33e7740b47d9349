import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JsonObject } from '../../../ipc';
import { defaultObjectParams } from '../../../lib/object-requests';
import { installFakeTransport, resetTransport, type FakeTransport } from '../../../test/ipc';
import { changes, resetViewerStores } from '../../../test/viewer';
import { RoleForm } from './RoleForm';

let fake: FakeTransport;
let sent: JsonObject[] = [];
const VERIFIER = 'CREATE ROLE "x" LOGIN INHERIT CONNECTION LIMIT -1 PASSWORD \'SCRAM-SHA-256$4096:AAAA$BBBB:CCCC\'';

beforeEach(() => {
  resetViewerStores();
  sent = [];
  fake = installFakeTransport({
    get_roles: [{ name: 'readers' }, { name: 'writers' }, { name: 'Report Reader' }],
    build_object_ddl: (args: { params: JsonObject }) => {
      sent.push(args.params);
      return [VERIFIER, 'GRANT "readers" TO "x"'];
    },
  });
});
afterEach(() => resetTransport());

function Harness({ mode, start, id }: { mode: 'create' | 'edit'; start: JsonObject; id: string }) {
  const [params, setParams] = useState(start);
  return <RoleForm connectionId={id} kind="role" mode={mode} schemas={[]} params={params} onChange={setParams} />;
}

const last = () => sent[sent.length - 1]?.action as JsonObject;

describe('RoleForm', () => {
  it('creates: options, limit, password and memberships in ticking order; Stage keeps the form', async () => {
    render(
      <Harness id="a" mode="create" start={defaultObjectParams('role', { schema: 'public', name: '' }, 'create')} />,
    );
    expect(screen.getByText('CREATE ROLE')).toBeTruthy();
    const stage = screen.getByRole('button', { name: 'Stage' });
    expect(stage).toHaveProperty('disabled', true);
    expect(screen.getByPlaceholderText('Password')).toBeTruthy();
    await userEvent.type(screen.getByRole('textbox', { name: 'Name' }), 'Report Reader');
    // The role itself is not offered as its own group.
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'writers' })).toBeTruthy());
    expect(screen.queryByRole('checkbox', { name: 'Report Reader' })).toBeNull();
    await userEvent.click(screen.getByRole('checkbox', { name: 'LOGIN' }));
    await userEvent.click(screen.getByRole('checkbox', { name: 'writers' }));
    await userEvent.click(screen.getByRole('checkbox', { name: 'readers' }));
    await userEvent.type(screen.getByPlaceholderText('Password'), 's3cret');
    const limit = screen.getByRole('spinbutton', { name: 'Connection limit' });
    await userEvent.clear(limit);
    await waitFor(() =>
      expect(last()).toMatchObject({
        op: 'create',
        login: true,
        inherit: true,
        connection_limit: -1,
        password: 's3cret',
        members: ['writers', 'readers'],
      }),
    );
    expect(screen.getByText('Member of').parentElement?.textContent).toContain('2');

    await userEvent.click(screen.getByRole('button', { name: 'SQL' }));
    const shown = screen.getByLabelText('Role statements').textContent ?? '';
    expect(shown).toContain("PASSWORD '********'");
    expect(shown).not.toContain('SCRAM');

    await userEvent.click(stage);
    await waitFor(() => expect(changes().changesQueue).toHaveLength(2));
    expect(changes().changesQueue.map((c) => [c.type, c.sql, c.description])).toEqual([
      ['ddl', VERIFIER, 'Create role Report Reader'],
      ['ddl', 'GRANT "readers" TO "x"', 'Create role Report Reader'],
    ]);
    expect(screen.getByTestId('role-form')).toBeTruthy();
  });

  it('edits from the record: its memberships ticked, the expiry shown, the password left blank', async () => {
    const item: JsonObject = {
      name: 'Report Reader',
      can_login: true,
      inherit: true,
      connection_limit: 3,
      valid_until: '2031-02-03 04:05:06+00',
      memberships: [{ role: 'readers', member: 'Report Reader', grantor: 'postgres', admin_option: false }],
    };
    render(<Harness id="b" mode="edit" start={defaultObjectParams('role', item, 'edit')} />);
    expect(screen.getByText('EDIT ROLE')).toBeTruthy();
    expect(screen.getByPlaceholderText('leave blank to keep current password')).toBeTruthy();
    expect(screen.getByRole('group', { name: 'Valid until' }).querySelector('input')).toHaveProperty(
      'value',
      '2031-02-03T04:05',
    );
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'readers' })).toHaveProperty('checked', true));
    await userEvent.click(screen.getByRole('checkbox', { name: 'LOGIN' }));
    await waitFor(() =>
      expect(last()).toMatchObject({
        op: 'edit',
        login: false,
        connection_limit: 3,
        valid_until: '2031-02-03 04:05:06+00',
        password: '',
        members: ['readers'],
      }),
    );
    await userEvent.click(screen.getByRole('button', { name: 'Stage' }));
    await waitFor(() => expect(changes().changesQueue[0]?.description).toBe('Edit role Report Reader'));
  });

  it('a refused preview blocks Stage and shows the text; no other role offers none', async () => {
    fake.answer({ get_roles: [{ name: 'r' }], build_object_ddl: () => Promise.reject('Role not found: r') });
    render(<Harness id="c" mode="edit" start={defaultObjectParams('role', { name: 'r' }, 'edit')} />);
    expect((await screen.findByRole('alert')).textContent).toBe('Role not found: r');
    expect(screen.getByRole('button', { name: 'Stage' })).toHaveProperty('disabled', true);
    expect(await screen.findByText('No other roles available.')).toBeTruthy();
  });
});
