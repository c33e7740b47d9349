// The schema comparison, shown in the Tools view.
export { SchemaCompare } from './SchemaCompare';
