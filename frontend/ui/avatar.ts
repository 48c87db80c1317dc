// Initials and hue of an avatar: the same name always gets the same letters and colour.

const HUES = [78, 150, 192, 220, 262, 300, 340, 24, 48];

/** First letters of the first two words that begin with a letter or digit; one such word gives its first two characters. */
export function avatarInitials(name: string | null | undefined, fallback = "M"): string {
  const words = (name ?? "").split(/\s+/).filter((w) => /^[\p{L}\p{N}]/u.test(w));
  if (words.length >= 2) return (Array.from(words[0])[0] + Array.from(words[1])[0]).toUpperCase();
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join("").toUpperCase();
  return fallback;
}

/** h = 31·h + code over every UTF-16 unit, as an unsigned 32-bit number; the hue is HUES[h mod 9]. */
export function avatarHue(name: string | null | undefined): number {
  let h = 0;
  const text = name ?? "";
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) >>> 0;
  return HUES[h % HUES.length];
}
