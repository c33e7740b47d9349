// @vitest-environment node
// The import fences of eslint.config.js, run on made-up file contents at real paths.
import { ESLint } from 'eslint';
import { beforeAll, describe, expect, it } from 'vitest';

const eslint = new ESLint({ cwd: new URL('../..', import.meta.url).pathname });

async function fenceMessages(filePath: string, text: string): Promise<string[]> {
  const [result] = await eslint.lintText(text, { filePath });
  return (result?.messages ?? []).filter((m) => m.ruleId === 'no-restricted-imports').map((m) => m.message);
}

// The first lint builds the type-aware program, which on a loaded machine takes most of a minute.
beforeAll(async () => {
  await eslint.lintText('export {};\n', { filePath: 'src/lib/colors.ts' });
}, 180_000);

const cases: { name: string; file: string; from: string; refused: boolean }[] = [
  { name: 'lib imports no React', file: 'src/lib/colors.ts', from: 'react', refused: true },
  { name: 'lib imports no zustand', file: 'src/lib/colors.ts', from: 'zustand', refused: true },
  { name: 'lib imports no store', file: 'src/lib/colors.ts', from: '../stores/ui-store', refused: true },
  { name: 'lib imports no component', file: 'src/lib/colors.ts', from: '../components/Button', refused: true },
  { name: 'lib calls no wrapper', file: 'src/lib/colors.ts', from: '../ipc', refused: true },
  { name: 'lib imports other lib code', file: 'src/lib/colors.ts', from: './shortcuts', refused: false },
  { name: 'a store imports no screen', file: 'src/stores/ui-store.ts', from: '../screens/home', refused: true },
  { name: 'a store sends no raw command', file: 'src/stores/ui-store.ts', from: '../ipc/invoke', refused: true },
  {
    name: "a screen reaches into another screen's file",
    file: 'src/screens/home/Cards.tsx',
    from: '../connection-editor/ProviderLogo',
    refused: true,
  },
  {
    name: "a screen uses another screen's index",
    file: 'src/screens/home/Cards.tsx',
    from: '../connection-editor',
    refused: false,
  },
  {
    name: 'deeper in a screen, another screen is still fenced',
    file: 'src/screens/db-viewer/query/QueryTab.tsx',
    from: '../../tools/ToolsView',
    refused: true,
  },
  {
    name: 'deeper in a screen, its own folders are open',
    file: 'src/screens/db-viewer/query/QueryTab.tsx',
    from: '../library/QueryHistoryMenu',
    refused: false,
  },
];

describe('import fences', () => {
  it.each(cases)('$name', async ({ file, from, refused }) => {
    const messages = await fenceMessages(file, `import * as m from '${from}';\nexport const x = m;\n`);
    expect(messages.length > 0).toBe(refused);
  });
});

it('lib may name the wire types', async () => {
  const text = "import type { JsonValue } from '../ipc/types/json';\nexport type X = JsonValue;\n";
  expect(await fenceMessages('src/lib/colors.ts', text)).toEqual([]);
});
