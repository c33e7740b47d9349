/** The one rule for showing a rejection: an Error's message, otherwise the value as text. */
export function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}
