// Serve-mode half of bench/startup.sh: for each run, a fresh `korvanta --serve` and a fresh browser
// context (empty HTTP cache) in an already running headless Chromium; prints, per run, the time from
// navigation start to the home screen marked painted (first load and reload), and from a click on
// the first connection card to the viewer's first paint.
// usage: node startup-chromium.mjs KORVANTA_BIN CHROMIUM RUNS
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

// playwright-core comes from the frontend's own dependencies.
const require = createRequire(fileURLToPath(new URL('../frontend/package.json', import.meta.url)));
const { chromium } = require('playwright-core');

const [bin, chromiumPath, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const SERVING = /Korvanta is serving at (http:\/\/127\.0\.0\.1:\d+\/#token=\S+)/;

function serve(home) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') };
  for (const d of ['data', 'config', 'cache']) mkdirSync(join(home, d), { recursive: true });
  const child = spawn(bin, ['--serve'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = SERVING.exec(line);
      if (m) done({ child, url: m[1] });
    });
    child.once('exit', (code) => fail(new Error(`korvanta --serve ended (code ${code})`)));
  });
}

// Navigation start to the page's own home-ready mark, both on the page's clock.
async function homeReady(page) {
  const handle = await page.waitForFunction(() => window.__korvantaHomeReady, null, { timeout: 30000, polling: 10 });
  const ready = await handle.jsonValue();
  const origin = await page.evaluate(() => performance.timeOrigin);
  return Math.round(ready - origin);
}

// Click on the first connection card to the frame after the viewer appeared, on the page's clock.
function viewerFirstPaint(page) {
  return page.evaluate(
    () =>
      new Promise((done, fail) => {
        const card = document.querySelector('.kv-card--connection');
        if (!card) return fail(new Error('no connection card'));
        const clicked = performance.now();
        const seen = () => {
          if (!document.querySelector('.kv-viewer')) return false;
          requestAnimationFrame(() => setTimeout(() => done(Math.round(performance.now() - clicked)), 0));
          return true;
        };
        const observer = new MutationObserver(() => seen() && observer.disconnect());
        observer.observe(document.body, { childList: true, subtree: true });
        card.click();
        if (seen()) observer.disconnect();
      }),
  );
}

const browserHome = mkdtempSync(join(tmpdir(), 'kv-bench-chromium-'));
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  env: { ...process.env, HOME: browserHome, XDG_CONFIG_HOME: join(browserHome, 'config'), XDG_CACHE_HOME: join(browserHome, 'cache') },
});
try {
  for (let i = 0; i < runs; i++) {
    const home = mkdtempSync(join(tmpdir(), 'kv-bench-serve-'));
    const { child, url } = await serve(home);
    try {
      const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
      const page = await context.newPage();
      await page.goto(url);
      const first = await homeReady(page);
      await page.reload();
      const reload = await homeReady(page);
      // A user reads the home screen a moment before opening a connection.
      await page.waitForTimeout(1500);
      const viewer = await viewerFirstPaint(page);
      console.log(`serve-run ${first} ${reload} ${viewer}`);
      await context.close();
    } finally {
      child.kill('SIGTERM');
      rmSync(home, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
  rmSync(browserHome, { recursive: true, force: true });
}
