import { expect, it } from 'vitest';
import { accentHover, accentMuted, isHexColor } from './colors';

it('derives the default accent forms', () => {
  expect(accentHover('#2563eb')).toBe('#2157cf');
  expect(accentMuted('#2563eb')).toBe('#6692f1');
});

it('accepts only six-digit hex', () => {
  const cases = [
    ['#2563EB', true],
    ['#abcdef', true],
    ['#abc', false],
    ['#2563EBFF', false],
    ['2563EB', false],
    ['#25 3EB', false],
  ] as const;
  for (const [text, want] of cases) expect(isHexColor(text), text).toBe(want);
});
