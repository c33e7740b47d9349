// What the Node halves of bench/run.sh share: the clock, medians, the table's "row" and "note"
// lines, and a `korvanta --serve` started with a home of its own.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const SERVING = /Korvanta is serving at http:\/\/127\.0\.0\.1:(\d+)\/#token=(\S+)/;

export const now = () => Number(process.hrtime.bigint()) / 1e6;
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
export const fmtMs = (ms) => (Number.isFinite(ms) ? (ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(1)} ms`) : 'n/a');
export const fmtMiB = (kib) => (Number.isFinite(kib) ? `${(kib / 1024).toFixed(1)} MiB` : 'n/a');

// row<TAB>goal<TAB>korvanta<TAB>baseline<TAB>ratio<TAB>verdict
export const row = (...cells) => console.log(['row', ...cells].join('\t'));
export const note = (text) => console.log(`note\t${text}`);

// The median of the runs with their spread: a goal met in one round of five is not met.
export const spread = (xs) => `${fmtMs(median(xs))} (${fmtMs(Math.min(...xs))}–${fmtMs(Math.max(...xs))})`;
// A goal of the form "Korvanta time <= limit x baseline time".
export function ratioRow(goal, ours, theirs, limit) {
  const k = median(ours);
  const b = median(theirs);
  const r = k / b;
  row(goal, spread(ours), spread(theirs), Number.isFinite(r) ? `${r.toFixed(2)}x` : 'n/a', r <= limit ? 'pass' : 'FAIL');
}

/** Starts `bin --serve` with HOME and the XDG folders under `home`; answers its port and token. */
export function serve(bin, home, env = process.env) {
  for (const d of ['data', 'config', 'cache']) mkdirSync(join(home, d), { recursive: true });
  const childEnv = { ...env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') };
  const started = now();
  const child = spawn(bin, ['--serve'], { env: childEnv, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = SERVING.exec(line);
      if (m) done({ child, port: Number(m[1]), token: m[2], started });
    });
    child.once('exit', (code) => fail(new Error(`korvanta --serve ended (code ${code})`)));
  });
}
