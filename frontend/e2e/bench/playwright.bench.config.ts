// Benchmarks of the frontend in headless Chromium against `korvanta --serve`; not part of the tests.
import { defineConfig } from '@playwright/test';
import base from '../../playwright.config';

export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '**/*.bench.ts',
  fullyParallel: false,
  workers: 1,
  reporter: [['list']],
  timeout: 300_000,
  // A trace snapshots the page's DOM on every action: those snapshots would be measured as the
  // page's own long tasks.
  use: { ...base.use, trace: 'off' },
});
