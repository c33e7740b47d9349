// Starting points of the connection editor: one preset per engine and per managed service, with
// the services' connection guides.
import type { DbType } from '../ipc/types/store';
import type { ManagedService } from './connection-uri';

export type PresetId = DbType | ManagedService;

export interface GuideStep {
  title: string;
  detail: string;
}

export interface ProviderPreset {
  id: PresetId;
  label: string;
  engine: DbType;
  /** Set for managed services only. */
  service: ManagedService | null;
}

export interface ServiceGuide {
  label: string;
  blurb: string;
  sslNote: string;
  steps: readonly GuideStep[];
}

export const ProviderPresets: readonly ProviderPreset[] = [
  { id: 'postgresql', label: 'PostgreSQL', engine: 'postgresql', service: null },
  { id: 'mysql', label: 'MySQL', engine: 'mysql', service: null },
  { id: 'mariadb', label: 'MariaDB', engine: 'mariadb', service: null },
  { id: 'sqlite', label: 'SQLite', engine: 'sqlite', service: null },
  { id: 'redis', label: 'Redis', engine: 'redis', service: null },
  { id: 'supabase', label: 'Supabase', engine: 'postgresql', service: 'supabase' },
  { id: 'neon', label: 'NeonDB', engine: 'postgresql', service: 'neon' },
  { id: 'planetscale', label: 'PlanetScale', engine: 'mysql', service: 'planetscale' },
];

export const ServiceGuides: Readonly<Record<ManagedService, ServiceGuide>> = {
  supabase: {
    label: 'Supabase',
    blurb: 'Managed PostgreSQL with a pooled connection string.',
    sslNote: 'SSL is required by Supabase.',
    steps: [
      {
        title: 'Open the Supabase Dashboard',
        detail: 'Open your project → click the Connect button at the top of the page.',
      },
      {
        title: 'Copy a Postgres connection string',
        detail:
          'The direct string uses user postgres, port 5432 and database postgres; it needs IPv6 or the IPv4 add-on. ' +
          'On an IPv4-only network copy the Session pooler string instead: user postgres.<project-ref>, port 5432, database postgres.',
      },
      {
        title: "Paste it into Korvanta's Connection URI",
        detail:
          'It auto-detects as PostgreSQL; the Supabase tab highlights. Save stores the password in your OS keychain.',
      },
      {
        title: 'Enable SSL',
        detail:
          'Supabase requires SSL — under SSH / SSL set the mode to Require (or Verify Full with the project root cert).',
      },
    ],
  },
  neon: {
    label: 'NeonDB',
    blurb: 'Serverless Postgres with pooled or direct endpoints.',
    sslNote: 'Neon requires SSL.',
    steps: [
      {
        title: 'Open the Neon Console',
        detail: "On your Project Dashboard, click Connect to open the 'Connect to your database' modal.",
      },
      {
        title: 'Pick branch, compute, database, role',
        detail:
          'The console builds a connection string for your choice. The default is the pooled endpoint, whose host name contains -pooler.',
      },
      {
        title: 'Copy the connection string',
        detail:
          'It holds the role, password, endpoint host and database name and ends with ?sslmode=require; the port is 5432 ' +
          'for pooled and direct endpoints. If a client cannot parse the user information, fill Host, Port, User and Password by hand.',
      },
      {
        title: "Paste it into Korvanta's Connection URI",
        detail: 'Auto-detects as PostgreSQL; the NeonDB tab highlights. Save stores the password in your OS keychain.',
      },
      {
        title: 'Enable SSL',
        detail: 'Neon requires SSL/TLS (strings ship with sslmode=require) — confirm SSH / SSL → mode Require.',
      },
    ],
  },
  planetscale: {
    label: 'PlanetScale',
    blurb: 'Managed MySQL (Vitess) with database branching.',
    sslNote: 'PlanetScale requires SSL with identity verification.',
    steps: [
      {
        title: 'Create a branch password',
        detail:
          'In the PlanetScale dashboard open your database → Connect → pick a branch → Create password. ' +
          'The password is shown only once and works only for that branch.',
      },
      {
        title: 'Copy the credentials',
        detail: "Note the branch's access host, the username, the password and the database name.",
      },
      {
        title: 'Fill Host / Port / Database',
        detail:
          'Host is the access host, port is 3306, Database is your database name. Save stores the password in your OS keychain.',
      },
      {
        title: 'SSL is mandatory',
        detail: 'Korvanta pre-selects Verify Full — PlanetScale requires TLS with identity verification.',
      },
      {
        title: 'Vitess caveats',
        detail:
          'Passwords are branch-scoped; deleting one disconnects its clients within 5 minutes. With Safe Migrations ON, ' +
          'schema changes go through deploy requests, so the changes queue may be blocked on production branches. ' +
          "Foreign keys follow your database's foreign_key_constraint setting.",
      },
    ],
  },
};
