import { readdirSync } from 'node:fs';
import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// Import fences. ESLint keeps only the last `no-restricted-imports` that applies to a file, so every
// block below lists all the fences for its files.
const ipcFence = {
  group: ['**/ipc/invoke', '**/ipc/transport', '**/ipc/dev-greet', '**/test/fake-transport'],
  message: 'Call a wrapper from src/ipc instead of sending commands directly.',
};
const libFences = [
  {
    regex: '^(react|react-dom|zustand)(/.*)?$',
    message: 'src/lib holds plain logic: no React and no store in it.',
  },
  {
    regex: '(^|/)ipc(/|$)',
    allowTypeImports: true,
    message: 'src/lib talks to nobody: it may use the wire types, not the ipc module.',
  },
  {
    regex: '(^|/)(stores|screens|components|app)(/|$)',
    message: 'src/lib holds plain logic: it imports no store, screen, component or app code.',
  },
];
const noScreens = {
  regex: '(^|/)screens(/|$)',
  message: 'Only App.tsx puts screens on the page; shared pieces belong in components/ or lib/.',
};

const screens = readdirSync(new URL('./src/screens', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * From a file `depth` folders below `src/screens/<own>/`, a path into another screen's folder that
 * names more than the folder (or its index) reaches that screen's internals.
 */
function screenFence(own, depth) {
  const up = '\\.\\./'.repeat(depth + 1);
  return {
    regex: `(^${up}(?!${escape(own)}(/|$))[^./][^/]*/(?!index$).+|(^|/)screens/[^/]+/(?!index$).+)`,
    message: "A screen uses another screen only through the index of that screen's folder.",
  };
}

const TESTS = ['src/**/*.test.{ts,tsx}', 'src/test/**'];
const restrict = (patterns) => ({ 'no-restricted-imports': ['error', { patterns }] });

const screenBlocks = screens
  .flatMap((own) =>
    [0, 1, 2, 3].map((depth) => {
      const files = [`src/screens/${own}/${'*/'.repeat(depth)}*.{ts,tsx}`];
      return [
        { files, ignores: TESTS, rules: restrict([ipcFence, screenFence(own, depth)]) },
        {
          files: files.map((f) => f.replace('*.{ts,tsx}', '*.test.{ts,tsx}')),
          rules: restrict([screenFence(own, depth)]),
        },
      ];
    }),
  )
  .flat();

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results', 'playwright-report'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser },
      parserOptions: {
        projectService: {
          allowDefaultProject: ['*.config.ts'],
          defaultProject: 'tsconfig.node.json',
        },
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      '@typescript-eslint/no-explicit-any': 'error',
      '@typescript-eslint/consistent-type-imports': 'error',
      // The backend rejects with plain texts; the bridge passes them on as such.
      '@typescript-eslint/only-throw-error': 'off',
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: reactHooks.configs.recommended.rules,
  },
  {
    // Only the ipc module talks to the backend; everything else goes through its wrappers, and only
    // App.tsx imports screens. Tests may install a fake bridge; production code may not bypass the wrappers.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/ipc/**', ...TESTS],
    rules: restrict([ipcFence, noScreens]),
  },
  {
    files: ['src/lib/**/*.{ts,tsx}'],
    ignores: TESTS,
    rules: restrict([ipcFence, noScreens, ...libFences]),
  },
  {
    files: ['src/lib/**/*.test.{ts,tsx}'],
    rules: restrict(libFences),
  },
  ...screenBlocks,
  {
    // The root view puts the screens on the page, and its placeholder view's health check asks the
    // backend directly.
    files: ['src/app/App.tsx'],
    rules: { 'no-restricted-imports': 'off' },
  },
  {
    files: ['src/**/*.test.{ts,tsx}', 'src/test/**'],
    rules: { '@typescript-eslint/unbound-method': 'off' },
  },
  {
    files: ['e2e/**/*.ts', '*.config.ts'],
    languageOptions: { globals: { ...globals.node } },
    // Playwright fixtures declare their dependencies with an object pattern, empty when there are none.
    rules: { 'no-empty-pattern': 'off' },
  },
  {
    files: ['**/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node } },
  },
);
