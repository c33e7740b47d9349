// Behaviour the shell's plugins add to the page before the frontend's own code runs.
import { openUrl, showMessage } from './plugins';

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** External links that would open a new window go to the system's handler instead of the web view. */
export function interceptLinkClick(ev: MouseEvent): void {
  if (ev.defaultPrevented || ev.button !== 0 || ev.metaKey || ev.altKey) return;
  const anchor = ev.composedPath().find((el): el is HTMLAnchorElement => el instanceof HTMLAnchorElement);
  if (!anchor || !anchor.href) return;
  if (!(anchor.target === '_blank' || ev.ctrlKey || ev.shiftKey)) return;
  let url: URL;
  try {
    url = new URL(anchor.href);
  } catch {
    return;
  }
  if (!EXTERNAL_SCHEMES.has(url.protocol)) return;
  ev.preventDefault();
  openUrl(url.toString()).catch((reason: unknown) => console.error('could not open link', reason));
}

/** `alert` shows the native message box and returns at once. `confirm` stays the browser's own. */
function nativeAlert(message?: unknown): void {
  // Same conversion as the browser's own alert.
  // eslint-disable-next-line @typescript-eslint/no-base-to-string
  showMessage(String(message ?? '')).catch((reason: unknown) => console.error('could not show message', reason));
}

let installed = false;

export function installPageScripts(win: Window = window): void {
  if (installed) return;
  installed = true;
  win.addEventListener('click', interceptLinkClick);
  win.alert = nativeAlert;
}
