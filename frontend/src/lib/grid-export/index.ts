export * from './formats';
export { cellText } from './cell-text';
export * from './text-writers';
export * from './xlsx';
export * from './build-export';
