import { describe, expect, it } from 'vitest';
import {
  buildConnectionUri,
  defaultPortFor,
  detectProvider,
  isConnectionUri,
  parseConnectionUri,
  type ParsedConnectionUri,
  type UriSource,
} from './connection-uri';
import { ProviderPresets, ServiceGuides } from './provider-presets';

describe('parseConnectionUri', () => {
  const rec = (
    r: Partial<ParsedConnectionUri> & Pick<ParsedConnectionUri, 'db_type' | 'host'>,
  ): ParsedConnectionUri => ({
    port: null,
    username: null,
    password: null,
    database: null,
    ...r,
  });
  const cases: { name: string; text: string; want: ParsedConnectionUri | null }[] = [
    {
      name: 'postgres with every part',
      text: 'postgres://alice:s3cret@db.example.com:6543/sales',
      want: rec({
        db_type: 'postgresql',
        host: 'db.example.com',
        port: 6543,
        username: 'alice',
        password: 's3cret',
        database: 'sales',
      }),
    },
    {
      name: 'postgresql scheme, standard port, escapes decoded',
      text: '  postgresql://us%40er:p%40ss%3Aw%2Fd@localhost/my%20db  ',
      want: rec({
        db_type: 'postgresql',
        host: 'localhost',
        port: 5432,
        username: 'us@er',
        password: 'p@ss:w/d',
        database: 'my db',
      }),
    },
    {
      name: 'the TLS mode is read from the query, the fragment is not',
      text: 'postgres://u:p@h.neon.tech/app?sslmode=require#x',
      want: rec({
        db_type: 'postgresql',
        host: 'h.neon.tech',
        port: 5432,
        username: 'u',
        password: 'p',
        database: 'app',
        ssl_mode: 'require',
      }),
    },
    {
      name: 'certificate paths',
      text: 'postgresql://u@h/app?sslmode=verify-full&sslrootcert=/etc/ca%20dir/ca.crt&sslcert=/c.crt&sslkey=/c.key',
      want: rec({
        db_type: 'postgresql',
        host: 'h',
        port: 5432,
        username: 'u',
        database: 'app',
        ssl_mode: 'verify-full',
        ssl_ca_path: '/etc/ca dir/ca.crt',
        ssl_cert_path: '/c.crt',
        ssl_key_path: '/c.key',
      }),
    },
    {
      name: "MySQL's own TLS keys and modes",
      text: 'mysql://root@db:3306/shop?ssl-mode=VERIFY_IDENTITY&ssl-ca=/ca.pem',
      want: rec({
        db_type: 'mysql',
        host: 'db',
        port: 3306,
        username: 'root',
        database: 'shop',
        ssl_mode: 'verify-full',
        ssl_ca_path: '/ca.pem',
      }),
    },
    {
      name: 'a TLS mode the form does not have is left out',
      text: 'postgresql://u@h/app?sslmode=prefer',
      want: rec({ db_type: 'postgresql', host: 'h', port: 5432, username: 'u', database: 'app' }),
    },
    {
      name: 'mysql user and host only take the standard port',
      text: 'mysql://root@127.0.0.1',
      want: rec({ db_type: 'mysql', host: '127.0.0.1', port: 3306, username: 'root' }),
    },
    {
      name: 'mariadb',
      text: 'mariadb://m:x@maria:3307/shop',
      want: rec({ db_type: 'mariadb', host: 'maria', port: 3307, username: 'm', password: 'x', database: 'shop' }),
    },
    {
      name: 'redis with a password only',
      text: 'redis://:pw@cache:6380/0',
      want: rec({ db_type: 'redis', host: 'cache', port: 6380, password: 'pw', database: '0' }),
    },
    { name: 'rediss', text: 'rediss://cache', want: rec({ db_type: 'redis', host: 'cache', port: 6379 }) },
    {
      name: 'a scheme alone, empty host becomes localhost',
      text: 'redis:',
      want: rec({ db_type: 'redis', host: 'localhost', port: 6379 }),
    },
    {
      name: 'sqlite path',
      text: 'sqlite:///var/data/app.db',
      want: rec({ db_type: 'sqlite', host: '/var/data/app.db' }),
    },
    {
      name: 'file path',
      text: 'file:///home/me/notes.sqlite',
      want: rec({ db_type: 'sqlite', host: '/home/me/notes.sqlite' }),
    },
    {
      name: 'sqlite path with a blank',
      text: 'sqlite:///tmp/my db.sqlite',
      want: rec({ db_type: 'sqlite', host: '/tmp/my db.sqlite' }),
    },
    {
      name: 'sqlite host part when the path is empty',
      text: 'sqlite://data.db',
      want: rec({ db_type: 'sqlite', host: 'data.db' }),
    },
    { name: 'sqlite with neither', text: 'sqlite://', want: rec({ db_type: 'sqlite', host: '' }) },
    {
      name: 'a lone percent sign passes through',
      text: 'postgres://u:50%off@h/db',
      want: rec({ db_type: 'postgresql', host: 'h', port: 5432, username: 'u', password: '50%off', database: 'db' }),
    },
    { name: 'scheme outside the table', text: 'mongodb://localhost:27017/x', want: null },
    { name: 'http', text: 'https://example.com', want: null },
    { name: 'no URL', text: 'just some words', want: null },
    { name: 'a host name alone', text: 'localhost:5432', want: null },
    { name: 'empty', text: '', want: null },
    { name: 'blank', text: '   \t', want: null },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(parseConnectionUri(c.text)).toEqual(c.want);
      expect(isConnectionUri(c.text)).toBe(c.want !== null);
    });
  }
});

describe('buildConnectionUri', () => {
  const base: UriSource = {
    db_type: 'postgresql',
    host: 'db.example.com',
    port: 5432,
    username: 'al ice',
    database: 'sales',
    ssl_mode: null,
  };
  const cases: { name: string; conn: UriSource; password: string | null; want: string }[] = [
    {
      name: 'blank in user, colon in password',
      conn: base,
      password: 'a:b',
      want: 'postgresql://al%20ice:a%3Ab@db.example.com:5432/sales',
    },
    { name: 'no password', conn: base, password: null, want: 'postgresql://al%20ice@db.example.com:5432/sales' },
    {
      name: 'password without user',
      conn: { ...base, username: null },
      password: 'p',
      want: 'postgresql://:p@db.example.com:5432/sales',
    },
    {
      name: 'no user, no port, no database',
      conn: { ...base, username: null, port: null, database: null },
      password: null,
      want: 'postgresql://db.example.com',
    },
    {
      name: 'port 0 is left out',
      conn: { ...base, port: 0 },
      password: null,
      want: 'postgresql://al%20ice@db.example.com/sales',
    },
    {
      name: 'ssl require adds the query',
      conn: { ...base, ssl_mode: 'require' },
      password: null,
      want: 'postgresql://al%20ice@db.example.com:5432/sales?sslmode=require',
    },
    {
      name: 'ssl disable adds nothing',
      conn: { ...base, ssl_mode: 'disable' },
      password: null,
      want: 'postgresql://al%20ice@db.example.com:5432/sales',
    },
    {
      name: 'unreserved marks stay',
      conn: { ...base, username: "a-_.!~*'()b" },
      password: null,
      want: "postgresql://a-_.!~*'()b@db.example.com:5432/sales",
    },
    {
      name: 'mysql carries its TLS mode',
      conn: { ...base, db_type: 'mysql', port: 3306, ssl_mode: 'require' },
      password: 'x',
      want: 'mysql://al%20ice:x@db.example.com:3306/sales?sslmode=require',
    },
    {
      name: 'certificate paths follow the mode',
      conn: {
        ...base,
        ssl_mode: 'verify-full',
        ssl_ca_path: '/etc/ssl/our ca.crt',
        ssl_cert_path: '/k/c.crt',
        ssl_key_path: '/k/c.key',
      },
      password: null,
      want: 'postgresql://al%20ice@db.example.com:5432/sales?sslmode=verify-full&sslrootcert=/etc/ssl/our%20ca.crt&sslcert=/k/c.crt&sslkey=/k/c.key',
    },
    {
      name: 'mariadb',
      conn: { ...base, db_type: 'mariadb', port: 3306, username: 'm' },
      password: null,
      want: 'mariadb://m@db.example.com:3306/sales',
    },
    {
      name: 'redis',
      conn: { ...base, db_type: 'redis', port: 6379, username: null, database: null },
      password: 'pw',
      want: 'redis://:pw@db.example.com:6379',
    },
    {
      name: 'sqlite is the path',
      conn: { db_type: 'sqlite', host: '/tmp/my db.sqlite', port: null, username: 'x', database: 'y' },
      password: 'p',
      want: 'sqlite:///tmp/my db.sqlite',
    },
  ];
  for (const c of cases) {
    it(c.name, () => expect(buildConnectionUri(c.conn, c.password)).toBe(c.want));
  }

  const roundTrips: { name: string; conn: UriSource; password: string | null }[] = [
    {
      name: 'postgresql with odd characters',
      conn: { ...base, username: 'u@x:y', database: 'd/b?#' },
      password: 'p@ss w:rd%',
    },
    { name: 'mysql without password', conn: { ...base, db_type: 'mysql', port: 3307 }, password: null },
    { name: 'mariadb without port', conn: { ...base, db_type: 'mariadb', port: null }, password: 'é' },
    { name: 'redis', conn: { ...base, db_type: 'redis', port: 6380, username: null, database: null }, password: 'x' },
    {
      name: 'postgresql with TLS and certificate paths',
      conn: {
        ...base,
        ssl_mode: 'verify-ca',
        ssl_ca_path: '/a b/ca+1.crt',
        ssl_cert_path: '/c&d.crt',
        ssl_key_path: '/k',
      },
      password: 'p',
    },
    { name: 'mariadb with TLS', conn: { ...base, db_type: 'mariadb', ssl_mode: 'require' }, password: null },
  ];
  for (const c of roundTrips) {
    it(`round trip: ${c.name}`, () => {
      const parsed = parseConnectionUri(buildConnectionUri(c.conn, c.password));
      expect(parsed).not.toBeNull();
      expect(parsed?.db_type).toBe(c.conn.db_type);
      expect(parsed?.host).toBe(c.conn.host);
      expect(parsed?.username).toBe(c.conn.username);
      expect(parsed?.password).toBe(c.password);
      expect(parsed?.database).toBe(c.conn.database);
      if (c.conn.port !== null) expect(parsed?.port).toBe(c.conn.port);
      expect(parsed?.ssl_mode).toBe(c.conn.ssl_mode ?? undefined);
      expect(parsed?.ssl_ca_path).toBe(c.conn.ssl_ca_path ?? undefined);
      expect(parsed?.ssl_cert_path).toBe(c.conn.ssl_cert_path ?? undefined);
      expect(parsed?.ssl_key_path).toBe(c.conn.ssl_key_path ?? undefined);
    });
  }
});

describe('detectProvider and defaultPortFor', () => {
  const hosts: [string, string | null][] = [
    ['db.abcdefgh.supabase.co', 'supabase'],
    ['aws-0-eu-central-1.pooler.supabase.com', 'supabase'],
    ['EP-COOL-123-POOLER.eu-central-1.AWS.NEON.TECH', 'neon'],
    ['aws.connect.psdb.cloud', 'planetscale'],
    ['supabase.co.example.com', null],
    ['localhost', null],
    ['', null],
  ];
  for (const [host, want] of hosts) {
    it(`detects ${host || '(empty)'}`, () => expect(detectProvider(host)).toBe(want));
  }

  it('reads the setting first, then the engine port, then 5432', () => {
    const ports = { postgresql: 5433, mysql: 3310, sqlite: null, redis: null };
    expect(defaultPortFor('mysql', ports)).toBe(3310);
    expect(defaultPortFor('postgresql', ports)).toBe(5433);
    expect(defaultPortFor('mariadb', ports)).toBe(3306);
    expect(defaultPortFor('redis', ports)).toBe(6379);
    expect(defaultPortFor('mysql', null)).toBe(3306);
    expect(defaultPortFor('oracle', ports)).toBe(5432);
  });

  it('lists the presets in grid order with a guide for every managed service', () => {
    expect(ProviderPresets.map((p) => p.label)).toEqual([
      'PostgreSQL',
      'MySQL',
      'MariaDB',
      'SQLite',
      'Redis',
      'Supabase',
      'NeonDB',
      'PlanetScale',
    ]);
    for (const preset of ProviderPresets.filter((p) => p.service)) {
      expect(ServiceGuides[preset.service!].steps.length).toBeGreaterThan(3);
    }
  });
});
