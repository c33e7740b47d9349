// The visual form of a form tab's kind.
import { EnumForm } from './EnumForm';
import { ExtensionForm } from './ExtensionForm';
import type { FormProps } from './form-controls';
import { RoleForm } from './RoleForm';
import { SequenceForm } from './SequenceForm';

export type ObjectFormBodyProps = FormProps;

export function ObjectFormBody(props: ObjectFormBodyProps) {
  switch (props.kind) {
    case 'sequence':
      return <SequenceForm {...props} />;
    case 'enum':
      return <EnumForm {...props} />;
    case 'extension':
      return <ExtensionForm {...props} />;
    case 'role':
      return <RoleForm {...props} />;
    default:
      return <p className="kv-oform__note">{`No form for ${props.kind}`}</p>;
  }
}
