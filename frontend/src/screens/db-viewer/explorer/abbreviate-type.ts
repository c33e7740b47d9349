const SHORT_TYPES: Readonly<Record<string, string>> = {
  integer: 'int',
  bigint: 'int8',
  smallint: 'int2',
  'character varying': 'varchar',
  character: 'char',
  'timestamp with time zone': 'timestamptz',
  'timestamp without time zone': 'timestamp',
  'time with time zone': 'timetz',
  'time without time zone': 'time',
  boolean: 'bool',
  'double precision': 'float8',
  real: 'float4',
};

/** The short form of a long type name; only exact names are shortened, others come back as given. */
export function abbreviateTypeName(type: string): string {
  const lower = type.toLowerCase();
  return Object.prototype.hasOwnProperty.call(SHORT_TYPES, lower) ? (SHORT_TYPES[lower] ?? type) : type;
}
