// A role as `get_roles` answered it when its tab was opened: attributes, memberships, and the
// privileges it holds with the form that stages grants and revokes.
import { SectionHeader } from '../../../components/FieldRow';
import type { RoleInfo } from '../../../ipc';
import { Caption, Row, YesNo } from './detail-rows';
import { RolePrivilegesPanel } from './RolePrivilegesPanel';

const FLAGS: [keyof RoleInfo, string][] = [
  ['can_login', 'Can login'],
  ['superuser', 'Superuser'],
  ['create_db', 'Create databases'],
  ['create_role', 'Create roles'],
  ['inherit', 'Inherit privileges'],
  ['replication', 'Replication'],
  ['bypass_rls', 'Bypass RLS'],
];

export function RoleDetails({ connectionId, role }: { connectionId: string; role: RoleInfo }) {
  const memberships = Array.isArray(role.memberships) ? role.memberships : [];
  return (
    <>
      <Caption label="Role" />
      <Row label="Name">
        <span className="kv-accent kv-mono">{role.name}</span>
      </Row>
      <Caption label="Attributes" />
      {FLAGS.map(([key, label]) => (
        <Row key={key} label={label}>
          <YesNo value={role[key] === true} />
        </Row>
      ))}
      <Row label="Connection limit">
        <span className="kv-muted">{String(role.connection_limit)}</span>
      </Row>
      <Row label="Valid until">
        <span className="kv-muted">{role.valid_until ?? 'Never'}</span>
      </Row>
      <SectionHeader label="Member of" count={memberships.length} />
      {memberships.length === 0 ? (
        <p className="kv-detail__empty">Not a member of any role.</p>
      ) : (
        memberships.map((m, i) => (
          <Row key={i} label="Role">
            <span className="kv-accent kv-mono">{m.member}</span> <span className="kv-muted">of {m.role}</span>
            {m.admin_option && <span className="kv-detail__tag kv-amber">admin</span>}
          </Row>
        ))
      )}
      <RolePrivilegesPanel connectionId={connectionId} role={role.name} />
    </>
  );
}
