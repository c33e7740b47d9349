// Colour helpers for where the web view cannot mix colours itself.

const HEX6 = /^#[0-9a-fA-F]{6}$/;

export function isHexColor(value: string): boolean {
  return HEX6.test(value);
}

function channels(hex: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

/** sRGB mix: `weight` of `color` and the rest of `other`, both six-digit hex; lower-case result. */
export function mixSrgb(color: string, other: string, weight: number): string {
  const a = channels(color);
  const b = channels(other);
  return (
    '#' +
    a
      .map((c, i) => Math.round(c * weight + (b[i] ?? 0) * (1 - weight)))
      .map((c) => c.toString(16).padStart(2, '0'))
      .join('')
  );
}

export function accentHover(accent: string): string {
  return mixSrgb(accent, '#000000', 0.88);
}

export function accentMuted(accent: string): string {
  return mixSrgb(accent, '#ffffff', 0.7);
}
