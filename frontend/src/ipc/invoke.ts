import type { CommandArgs, CommandName, CommandResult } from './command-map';
import { getTransport } from './transport';

/** A byte body for the file-writing plugin call; it travels base64-encoded as the `data` argument. */
export interface RawBody {
  data: Uint8Array;
}

type InvokeRest<K extends CommandName> =
  Record<string, never> extends CommandArgs<K>
    ? [args?: CommandArgs<K>, raw?: RawBody]
    : [args: CommandArgs<K>, raw?: RawBody];

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

/** Drops keys whose value is undefined, so the backend sees them as absent; null stays. */
export function dropUndefined(args: object): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

/**
 * Sends one command. Resolves with its decoded value (null for none), rejects with the backend's
 * error text (a string), or with an Error when no bridge can carry the call. Never throws.
 */
export async function invoke<K extends CommandName>(cmd: K, ...rest: InvokeRest<K>): Promise<CommandResult<K>> {
  const [args, raw] = rest;
  const transport = getTransport();
  if (!transport) {
    throw new Error(`No IPC bridge: cannot send ${cmd} outside the Korvanta window or its serve mode`);
  }
  const payload = dropUndefined(args ?? {});
  if (raw) payload.data = toBase64(raw.data);
  return (await transport.call(cmd, payload)) as CommandResult<K>;
}
