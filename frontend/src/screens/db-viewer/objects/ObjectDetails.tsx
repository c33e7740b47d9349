// The content of an object tab: one read-only page per kind, from the record the tab was opened with.
import type {
  ConstraintInfo,
  EnumInfo,
  ExtensionInfo,
  FunctionInfo,
  HypertableInfo,
  IndexInfo,
  JsonValue,
  SequenceInfo,
  TriggerInfo,
} from '../../../ipc';
import { Caption, Pair, Row, YesNo } from './detail-rows';
import { isObjectKindId, type ObjectKindId } from './object-kinds';
import { ObjectKindIcon } from './object-icons';
import { RoleDetails } from './RoleDetails';
import { SqlSourceView } from './SqlSourceView';

const list = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

function RoutinePage({ item }: { item: FunctionInfo }) {
  const names = list(item.argument_names);
  const types = list(item.argument_types);
  const modes = list(item.argument_modes);
  return (
    <>
      <Caption label="Signature" />
      <Pair left={['Returns', item.return_type || 'void']} right={['Language', item.language]} />
      <Pair left={['Kind', item.kind === 'f' ? 'Function' : 'Procedure']} right={['Schema', item.schema]} />
      {names.length > 0 && (
        <>
          <Caption label="Arguments" right={`${names.length} total`} />
          {names.map((name, i) => {
            const mode = modes[i];
            return (
              <div key={i} className="kv-detail__row kv-detail__arg">
                {mode !== undefined && mode !== '' && mode.toLowerCase() !== 'in' && (
                  <span className="kv-detail__tag">{mode.toUpperCase()}</span>
                )}
                <span className="kv-muted">#{i + 1}</span>
                <span className="kv-mono">{name}</span>
                <span className="kv-muted">:</span>
                <span className="kv-mono kv-detail__type">{types[i] ?? 'unknown'}</span>
              </div>
            );
          })}
        </>
      )}
      {typeof item.source === 'string' && (
        <>
          <Caption label="Source" right={item.language} />
          <SqlSourceView source={item.source} />
        </>
      )}
    </>
  );
}

function ColumnsAndDefinition({ columns, definition }: { columns: string[]; definition: string }) {
  return (
    <>
      {columns.length > 0 && (
        <>
          <Caption label="Columns" right={String(columns.length)} />
          {columns.map((c, i) => (
            <div key={i} className="kv-detail__row kv-detail__arg">
              <span className="kv-muted">#{i + 1}</span>
              <span className="kv-mono">{c}</span>
            </div>
          ))}
        </>
      )}
      {definition !== '' && (
        <>
          <Caption label="Definition" right="SQL" />
          <SqlSourceView source={definition} />
        </>
      )}
    </>
  );
}

function IndexPage({ item }: { item: IndexInfo }) {
  return (
    <>
      <Caption label="Index" />
      <Pair left={['Table', item.table]} right={['Method', item.method]} />
      <Pair
        left={['Unique', <YesNo key="u" value={item.is_unique === true} />]}
        right={['Size', typeof item.size_bytes === 'number' ? String(item.size_bytes) : '-']}
      />
      <ColumnsAndDefinition columns={list(item.columns)} definition={item.definition ?? ''} />
    </>
  );
}

function ConstraintPage({ item }: { item: ConstraintInfo }) {
  return (
    <>
      <Caption label="Constraint" />
      <Pair left={['Type', item.contype]} right={['Table', item.table]} />
      <Pair
        left={['Deferrable', <YesNo key="d" value={item.deferrable === true} yesClass="kv-amber" />]}
        right={['Validated', <YesNo key="v" value={item.validated === true} />]}
      />
      <ColumnsAndDefinition columns={list(item.columns)} definition={item.definition ?? ''} />
    </>
  );
}

function TriggerStatus({ letter }: { letter: string }) {
  if (letter === 'O') return <span className="kv-ok">Enabled</span>;
  if (letter === 'D') return <span className="kv-bad">Disabled</span>;
  return <span className="kv-bad">{letter}</span>;
}

function TriggerPage({ item }: { item: TriggerInfo }) {
  return (
    <>
      <Caption label="Details" />
      <Pair left={['Table', `${item.table_schema}.${item.table_name}`]} right={['Event', item.event_manipulation]} />
      <Pair
        left={['Timing', `${item.action_timing} ${item.action_orientation}`]}
        right={['Status', <TriggerStatus key="s" letter={item.enabled} />]}
      />
      <Row label="Schema">{item.schema}</Row>
      {typeof item.action_statement === 'string' && item.action_statement !== '' && (
        <>
          <Caption label="Definition" right="SQL" />
          <SqlSourceView source={item.action_statement} />
        </>
      )}
    </>
  );
}

function SequencePage({ item }: { item: SequenceInfo }) {
  return (
    <>
      <Caption label="Sequence Values" />
      <Pair
        left={[
          'Current Value',
          item.current_value === null ? <span className="kv-muted">unknown</span> : item.current_value,
        ]}
        right={['Increment', item.increment]}
      />
      <Pair left={['Start', item.start_value]} right={['Min / Max', `${item.min_value} / ${item.max_value}`]} />
      <Row label="Cycle">
        <YesNo value={item.cycle === true} yesClass="kv-amber" />
      </Row>
    </>
  );
}

function EnumPage({ item }: { item: EnumInfo }) {
  const labels = list(item.labels);
  return (
    <>
      <Caption label="Details" />
      <Row label="Schema">{item.schema}</Row>
      <Caption label="Values" right={`${labels.length} labels`} />
      {labels.map((label, i) => (
        <div key={i} className="kv-detail__row kv-detail__arg">
          <span className="kv-muted">#{i + 1}</span>
          <span className="kv-mono">{label}</span>
        </div>
      ))}
    </>
  );
}

function ExtensionPage({ item }: { item: ExtensionInfo }) {
  return (
    <>
      <Caption label="Extension" />
      <Pair left={['Version', item.version]} right={['Schema', item.schema]} />
      {typeof item.comment === 'string' && item.comment !== '' && (
        <div className="kv-detail__block">
          <span className="kv-detail__label">Comment</span>
          <p>{item.comment}</p>
        </div>
      )}
    </>
  );
}

function HypertablePage({ item }: { item: HypertableInfo }) {
  return (
    <>
      <Caption label="Hypertable" />
      <Pair left={['Dimensions', String(item.num_dimensions)]} right={['Chunks', String(item.num_chunks)]} />
      <Pair
        left={['Compression', <YesNo key="c" value={item.compression_enabled === true} />]}
        right={['Size', typeof item.total_size_bytes === 'number' ? String(item.total_size_bytes) : '-']}
      />
    </>
  );
}

function page(connectionId: string, kind: ObjectKindId, item: never) {
  switch (kind) {
    case 'functions':
    case 'procedures':
      return <RoutinePage item={item} />;
    case 'indexes':
      return <IndexPage item={item} />;
    case 'constraints':
      return <ConstraintPage item={item} />;
    case 'triggers':
      return <TriggerPage item={item} />;
    case 'sequences':
      return <SequencePage item={item} />;
    case 'enums':
      return <EnumPage item={item} />;
    case 'extensions':
      return <ExtensionPage item={item} />;
    case 'roles':
      return <RoleDetails connectionId={connectionId} role={item} />;
    case 'hypertables':
      return <HypertablePage item={item} />;
  }
}

export interface ObjectDetailsProps {
  connectionId: string;
  kind: string;
  item: JsonValue | undefined;
}

export function ObjectDetails({ connectionId, kind, item }: ObjectDetailsProps) {
  if (!isObjectKindId(kind) || item === null || typeof item !== 'object' || Array.isArray(item)) {
    return <div className="kv-no-tab">Nothing to show for this object.</div>;
  }
  const name = typeof item.name === 'string' ? item.name : '';
  return (
    <div className="kv-detail" data-testid="object-details">
      <div className="kv-detail__header">
        <ObjectKindIcon kind={kind} size={16} />
        <h2 className="kv-detail__title">{name}</h2>
      </div>
      <div className="kv-detail__body">{page(connectionId, kind, item as never)}</div>
    </div>
  );
}
