// A share link added by hand as the settings window lists it: its name, host and port, cut out
// the way the back end's import cuts them, so that the password or user id is never on screen
// unless asked for.

export interface LinkDisplay {
  name: string;
  host: string;
  port: string;
}

/** The text after the first `separator`, up to its next occurrence; null when it is absent. */
export function pieceAfter(text: string, separator: string): string | null {
  const start = text.indexOf(separator);
  if (start < 0) return null;
  const rest = text.slice(start + separator.length);
  const end = rest.indexOf(separator);
  return end < 0 ? rest : rest.slice(0, end);
}

/** The text before the first `separator`, or all of it. */
export function textBefore(text: string, separator: string): string {
  const end = text.indexOf(separator);
  return end < 0 ? text : text.slice(0, end);
}

/**
 * Where the user part ends, as the import finds it: the last "@" before the query ("?") or the
 * name ("#") that follow the first "@", so that a password holding "@" stays whole. -1 without "@".
 */
export function userPartEnd(link: string): number {
  const first = link.indexOf('@');
  if (first < 0) return -1;
  const query = link.slice(first).search(/[?#]/);
  return link.lastIndexOf('@', query < 0 ? link.length : first + query);
}

/** The server part: after the user part's "@", up to a further "@"; null without an "@". */
export function serverPart(link: string): string | null {
  const at = userPartEnd(link);
  return at < 0 ? null : pieceAfter(link.slice(at), '@');
}

/** The text before the user part's "@" (the scheme and the user part), or all of it. */
export const beforeServerPart = (link: string) => {
  const at = userPartEnd(link);
  return at < 0 ? link : link.slice(0, at);
};

/** Each "%XX" as that byte, the bytes read as UTF-8 (a bad sequence as U+FFFD), as the entry's name is made. */
export function percentDecoded(text: string): string {
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  for (let i = 0; i < text.length; ) {
    if (text[i] === '%' && /^[0-9a-fA-F]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 3;
    } else {
      const char = String.fromCodePoint(text.codePointAt(i)!);
      bytes.push(...encoder.encode(char));
      i += char.length;
    }
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

/** Without line feeds and the white space around it, as the import cleans the host and port. */
const cleaned = (text: string) => text.replace(/\n/g, '').trim();

/** The name, host and port of a link the import would read; null for one it would refuse. */
export function linkDisplay(link: string): LinkDisplay | null {
  const name = pieceAfter(link, '#');
  const afterAt = serverPart(link);
  if (name === null || afterAt === null || !beforeServerPart(link).includes('://')) return null;
  const afterColon = pieceAfter(afterAt, ':');
  if (afterColon === null) return null;
  return {
    name: percentDecoded(name),
    host: cleaned(textBefore(afterAt, ':')),
    port: cleaned(textBefore(textBefore(afterColon, '?'), '#')),
  };
}
