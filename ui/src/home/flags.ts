// A country's flag from its two-letter code: the pair of regional-indicator letters the emoji
// font draws as the flag, and the country's name for screen readers. Nothing is fetched.

const REGIONAL_A = 0x1f1e6;

/** The flag's characters, or null when `code` is not two letters. */
export function flagOf(code: string): string | null {
  if (!/^[A-Za-z]{2}$/.test(code)) return null;
  const upper = code.toUpperCase();
  return String.fromCodePoint(...[...upper].map((letter) => REGIONAL_A + letter.charCodeAt(0) - 65));
}

let names: Intl.DisplayNames | null | undefined;

/** The country's English name ("Germany" for "de"); null when unknown. */
export function countryName(code: string): string | null {
  if (!/^[A-Za-z]{2}$/.test(code)) return null;
  if (names === undefined) {
    try {
      names = new Intl.DisplayNames(['en'], { type: 'region', fallback: 'none' });
    } catch {
      names = null;
    }
  }
  return names?.of(code.toUpperCase()) ?? null;
}

/**
 * The country a server's flag shows: the back end takes the name's first two letters for its
 * code, which names a country only when they stand as a word of capitals ("DE Frankfurt", not
 * "Server 1") and are a known region.
 */
export function countryOf(server: { name: string; country_code: string }): string | null {
  const code = server.country_code;
  if (!/^[A-Z]{2}$/.test(code) || /^\p{L}/u.test(server.name.slice(2))) return null;
  return countryName(code) ? code : null;
}
