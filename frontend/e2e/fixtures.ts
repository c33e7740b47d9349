// Each test gets its own `korvanta --serve` with a fresh home and data directories, and a page
// opened on the address the program prints.
import { test as base, expect, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export interface KorvantaServer {
  /** The address as printed, with `#token=…`. */
  url: string;
  origin: string;
  token: string;
  /** The temporary HOME; the app data directory is under `data/`. */
  home: string;
  /** Everything the program printed so far. */
  output(): string;
}

const SERVING = /Korvanta is serving at (http:\/\/127\.0\.0\.1:(\d+)\/#token=(\S+))/;

/** KORVANTA_BIN, else the program at the top of ../build or in its src/ folder. */
export function korvantaBinary(): string {
  const fromEnv = process.env.KORVANTA_BIN;
  if (fromEnv) return resolve(fromEnv);
  const top = fileURLToPath(new URL('../../build/korvanta', import.meta.url));
  const nested = fileURLToPath(new URL('../../build/src/korvanta', import.meta.url));
  return !existsSync(top) && existsSync(nested) ? nested : top;
}

function waitForAddress(child: ChildProcess, log: string[]): Promise<RegExpExecArray> {
  return new Promise((resolveAddress, reject) => {
    if (!child.stdout) {
      reject(new Error('no stdout pipe'));
      return;
    }
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      log.push(line);
      const match = SERVING.exec(line);
      if (match) resolveAddress(match);
    });
    child.once('error', reject);
    child.once('exit', (code, signal) => {
      reject(new Error(`korvanta --serve ended before serving (code ${code}, signal ${signal}):\n${log.join('\n')}`));
    });
  });
}

/** What the program is started with: HOME and the XDG folders under `home`. */
function homeEnv(home: string): NodeJS.ProcessEnv {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
}

async function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  child.kill('SIGTERM');
  // A program that ignores SIGTERM must not outlive its test.
  const force = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(force);
}

export const test = base.extend<{ korvanta: KorvantaServer; externalRequests: string[] }>({
  korvanta: async ({}, use, testInfo) => {
    const bin = korvantaBinary();
    try {
      accessSync(bin, constants.X_OK);
    } catch {
      throw new Error(`korvanta program not found at ${bin}: build it, or point KORVANTA_BIN at it`);
    }
    const home = mkdtempSync(join(tmpdir(), 'korvanta-e2e-'));
    for (const dir of ['data', 'config', 'cache']) mkdirSync(join(home, dir));

    const log: string[] = [];
    const child = spawn(bin, ['--serve', '--port', '0'], {
      env: homeEnv(home),
      cwd: home,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stderr?.setEncoding('utf8');
    child.stderr?.on('data', (chunk: string) => log.push(chunk.replace(/\n$/, '')));
    try {
      const match = await waitForAddress(child, log);
      const url = match[1] ?? '';
      await use({
        url,
        origin: new URL(url).origin,
        token: match[3] ?? '',
        home,
        output: () => log.join('\n'),
      });
    } finally {
      await stop(child);
      if (testInfo.status !== testInfo.expectedStatus) {
        await testInfo.attach('korvanta-output', { body: log.join('\n'), contentType: 'text/plain' });
      }
      rmSync(home, { recursive: true, force: true });
    }
  },

  // Every request the page makes outside its own origin (the frontend ships everything it needs).
  externalRequests: async ({ page, korvanta }, use) => {
    const seen: string[] = [];
    const own = new URL(korvanta.origin);
    page.on('request', (request) => {
      const url = new URL(request.url());
      const local = url.host === own.host && ['http:', 'ws:'].includes(url.protocol);
      if (!local && url.protocol !== 'data:' && url.protocol !== 'blob:') seen.push(request.url());
    });
    await use(seen);
  },

  page: async ({ page, korvanta }, use) => {
    const problems: string[] = [];
    page.on('pageerror', (err) => problems.push(`pageerror: ${err.message}`));
    page.on('console', (msg) => {
      if (msg.type() === 'error') problems.push(`console: ${msg.text()}`);
    });
    await page.goto(korvanta.url);
    await use(page);
    if (problems.length) console.log(`page problems:\n${problems.join('\n')}`);
  },
});

/** A second program on the test's home: what the user sees after a restart. */
export async function restart(korvanta: KorvantaServer): Promise<{ url: string; stop: () => Promise<void> }> {
  const child = spawn(korvantaBinary(), ['--serve', '--port', '0'], {
    env: homeEnv(korvanta.home),
    cwd: korvanta.home,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const match = await waitForAddress(child, []);
  return { url: match[1] ?? '', stop: () => stop(child) };
}

/** Calls one backend command the way the page does, and returns its value; a rejection fails the test. */
export async function ipc<T>(korvanta: KorvantaServer, cmd: string, args: Record<string, unknown>): Promise<T> {
  const response = await fetch(`${korvanta.origin}/ipc`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${korvanta.token}`, 'Content-Type': 'application/json', Origin: korvanta.origin },
    body: JSON.stringify({ cmd, args }),
  });
  const text = await response.text();
  expect(response.ok, text).toBe(true);
  // The serve mode answers {"ok": value} or {"err": text}.
  const answer = JSON.parse(text) as { ok?: T; err?: string };
  expect(answer.err, text).toBeUndefined();
  return answer.ok as T;
}

export { expect, type Page };
