// Servers pasted as text: one share link, lines of them, or a base64 list of them. Each link is
// checked by the rules the back end's import applies, so that a refusal can say why in words;
// the back end stays the judge of what is stored.
import type { Invoke } from '../invoke';
import { logError } from '../logError';
import { beforeServerPart, percentDecoded, pieceAfter, serverPart, textBefore } from '../settings/manualLink';

export type PastedServers =
  | { kind: 'links'; links: string[] }
  | { kind: 'base64'; text: string; links: string[] }
  | { kind: 'none' };

// A scheme and "://" at the start of a line; http(s) is a subscription address, not a server.
const LINK_START = /^([a-z][a-z0-9+.-]*):\/\//i;
const BASE64 = /^[A-Za-z0-9+/_-]+={0,2}$/;
const VLESS_KEYS = ['security=', 'fp=', 'pbk=', 'sni=', 'sid='];

const isLinkLine = (line: string) => {
  const scheme = LINK_START.exec(line)?.[1]?.toLowerCase();
  return scheme !== undefined && scheme !== 'http' && scheme !== 'https';
};

/**
 * The non-blank lines of `text`, each without the white space around it; links a blank
 * separates on one line count as lines of their own.
 */
function linesOf(text: string): string[] {
  return text
    .split(/\r?\n|\s+(?=[a-z][a-z0-9+.-]*:\/\/)/i)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

const allLinks = (lines: string[]) => lines.length > 0 && lines.every(isLinkLine);

/** The text a base64 list stands for, or null when `text` is not one (an account key is not). */
function decodedBase64(text: string): string | null {
  const packed = text.replace(/\s+/g, '');
  if (!BASE64.test(packed)) return null;
  try {
    const binary = atob(packed.replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, ''));
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/**
 * What a pasted text holds: share links (every non-blank line starts with a scheme and "://"
 * other than http and https), a base64 text whose decoded lines are all such links, or neither
 * (an account key, a subscription address, the keyword "manual").
 */
export function readPasted(text: string): PastedServers {
  const lines = linesOf(text);
  if (allLinks(lines)) return { kind: 'links', links: lines };
  const decoded = decodedBase64(text);
  const decodedLines = decoded === null ? [] : linesOf(decoded);
  if (allLinks(decodedLines)) return { kind: 'base64', text: text.trim(), links: decodedLines };
  return { kind: 'none' };
}

const cleaned = (text: string) => text.replace(/\n/g, '').trim();

function portRefusal(link: string): string | null {
  const afterColon = pieceAfter(serverPart(link) ?? '', ':');
  if (afterColon === null) return 'it has no port (a ":" after the server address)';
  const port = cleaned(textBefore(textBefore(afterColon, '?'), '#'));
  const number = /^[+-]?\d+$/.test(port) ? Number(port) : NaN;
  if (!(number >= -(2 ** 31) && number < 2 ** 31)) return `its port "${port}" is not a number`;
  return null;
}

function transportRefusal(link: string): string | null {
  const type = link.includes('&type=') ? textBefore(pieceAfter(link, '&type=')!, '&') : ' ';
  if (textBefore(link, '://') === 'vless') {
    const missing = VLESS_KEYS.filter((key) => !link.includes(key));
    if (missing.length > 0) return `a VLESS link needs ${missing.join(', ')} and it lacks them`;
    if (type === 'grpc') return 'a VLESS link over gRPC cannot be used';
  } else if (type === 'grpc' && !link.includes('serviceName=')) {
    return 'a gRPC link needs serviceName=';
  }
  return null;
}

/** Why the import would refuse `link`, in words; null when it fits. */
export function refusalReason(link: string): string | null {
  if (!isLinkLine(link)) return 'it is not a share link (it does not begin with a scheme and "://")';
  if (!link.includes('#')) return 'it has no name (the part after "#")';
  if (!link.includes('@')) return 'it has no server address (the part after "@")';
  if (!beforeServerPart(link).includes('://')) return 'it has no "://" before the "@"';
  const host = cleaned(textBefore(serverPart(link)!, ':'));
  return portRefusal(link) ?? transportRefusal(link) ?? (host.includes('/') ? 'its server address contains "/"' : null);
}

/** The link as a refusal names it: its position and, where it has them, its name and host. */
export function linkLabel(position: number, link: string): string {
  const name = pieceAfter(link, '#');
  const afterAt = serverPart(link);
  const host = afterAt === null ? '' : cleaned(['?', '#'].reduce(textBefore, textBefore(afterAt, ':')));
  const known = [name ? percentDecoded(name) : '', host].filter((part) => part !== '');
  return known.length > 0 ? `Link ${position} (${known.join(', ')})` : `Link ${position}`;
}

/** One line of the refusal list: which link, and why. */
export const refusalLine = (position: number, link: string, reason: string) =>
  `${linkLabel(position, link)} was not added: ${reason}.`;

export interface AddOutcome {
  added: number;
  refused: string[];
  /** The refused links themselves, blanks between (a one-line field holds them): what the field keeps for mending. */
  left?: string;
}

/** Checks each link and adds the ones that fit, one `add_server` each, in order. */
export async function addLinks(links: string[], invoke: Invoke): Promise<AddOutcome> {
  const outcome: AddOutcome = { added: 0, refused: [] };
  const left: string[] = [];
  for (const [index, link] of links.entries()) {
    const reason = refusalReason(link) ?? (await storedOrReason(link, invoke));
    if (reason === null) outcome.added += 1;
    else {
      outcome.refused.push(refusalLine(index + 1, link, reason));
      left.push(link);
    }
  }
  return left.length > 0 ? { ...outcome, left: left.join(' ') } : outcome;
}

async function storedOrReason(link: string, invoke: Invoke): Promise<string | null> {
  try {
    if ((await invoke('add_server', { s: link })) === true) return null;
  } catch (error) {
    logError(error);
  }
  return 'the program could not store it (the log says why)';
}

/** The refusals of links a base64 list holds, which its import skips. */
export function listRefusals(links: string[]): string[] {
  return links.flatMap((link, index) => {
    const reason = refusalReason(link);
    return reason === null ? [] : [refusalLine(index + 1, link, reason)];
  });
}

/** "1 server added" / "3 servers added". */
export const addedSentence = (added: number) => `${added} ${added === 1 ? 'server' : 'servers'} added.`;

/**
 * `pasted` as a one-line field keeps it: a field of one line drops line feeds, which would run
 * the links of a list together, so each becomes a blank (a blank before "SCHEME://" parts links).
 */
export const asOneLine = (pasted: string) => pasted.replace(/\s*\r?\n\s*/g, ' ').trim();

/**
 * The desktop clipboard's text, or null when it holds none. The shell reads it: the web view
 * refuses the page's own clipboard reads.
 */
export async function clipboardText(invoke: Invoke): Promise<string | null> {
  try {
    const text = await invoke('read_clipboard');
    return typeof text === 'string' && text.trim() !== '' ? text : null;
  } catch (error) {
    logError(error);
    return null;
  }
}
