// The visual form of a form tab's kind.
import { ConstraintForm } from './ConstraintForm';
import { EnumForm } from './EnumForm';
import { ExtensionForm } from './ExtensionForm';
import type { FormProps } from './form-controls';
import { IndexForm } from './IndexForm';
import { RoutineForm } from './RoutineForm';
import { RoleForm } from './RoleForm';
import { SequenceForm } from './SequenceForm';
import { TriggerForm } from './TriggerForm';
import { ViewForm } from './ViewForm';

export type ObjectFormBodyProps = FormProps;

export function ObjectFormBody(props: ObjectFormBodyProps) {
  switch (props.kind) {
    case 'sequence':
      return <SequenceForm {...props} />;
    case 'enum':
      return <EnumForm {...props} />;
    case 'extension':
      return <ExtensionForm {...props} />;
    case 'view':
      return <ViewForm {...props} />;
    case 'index':
      return <IndexForm {...props} />;
    case 'constraint':
      return <ConstraintForm {...props} />;
    case 'function':
    case 'procedure':
      return <RoutineForm {...props} />;
    case 'trigger':
      return <TriggerForm {...props} />;
    case 'role':
      return <RoleForm {...props} />;
    default:
      return <p className="kv-oform__note">{`No form for ${props.kind}`}</p>;
  }
}
