// Round trip through the bridge for the placeholder page and the smoke tests; not for screens.
import { invoke } from './invoke';

export function greet(name: string): Promise<string> {
  return invoke('greet', { name });
}
