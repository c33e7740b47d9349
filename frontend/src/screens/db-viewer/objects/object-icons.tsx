// One small icon per object kind; functions and procedures share theirs.
import { Icon, type IconProps } from '../../../components/icons';
import type { ObjectKindId } from './object-kinds';

const RoutineIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M14 4h-1.5A2.5 2.5 0 0 0 10 6.5V20M7 11h7M17 14l4 4m0-4l-4 4" />
  </Icon>
);
const TriggerIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M13 2L4 14h7l-1 8 9-12h-7l1-8z" />
  </Icon>
);
const SequenceIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M4 9h16M4 15h16M10 3L8 21M16 3l-2 18" />
  </Icon>
);
const EnumIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M9 6h11M9 12h11M9 18h11M4 6h.01M4 12h.01M4 18h.01" />
  </Icon>
);
const ExtensionIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M10 3h4v3a2 2 0 1 0 4 0V3h3v7h-3a2 2 0 1 0 0 4h3v7h-7v-3a2 2 0 1 0-4 0v3H3v-7h3a2 2 0 1 0 0-4H3V3h7z" />
  </Icon>
);
const HypertableIcon = (p: IconProps) => (
  <Icon {...p}>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M3 10h18M12 13v3l2 1" />
  </Icon>
);
const IndexIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M6 3h12v18l-6-4-6 4V3z" />
  </Icon>
);
const ConstraintIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6l8-3z" />
  </Icon>
);
const RoleIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="8" r="4" />
    <path d="M4 21c0-4 3.6-7 8-7s8 3 8 7" />
  </Icon>
);

const ICONS: Record<ObjectKindId, (p: IconProps) => React.JSX.Element> = {
  functions: RoutineIcon,
  procedures: RoutineIcon,
  triggers: TriggerIcon,
  sequences: SequenceIcon,
  enums: EnumIcon,
  extensions: ExtensionIcon,
  hypertables: HypertableIcon,
  indexes: IndexIcon,
  constraints: ConstraintIcon,
  roles: RoleIcon,
};

export function ObjectKindIcon({ kind, ...rest }: IconProps & { kind: ObjectKindId }) {
  const KindIcon = ICONS[kind];
  return <KindIcon {...rest} />;
}
