// The system-wide mode's settings as the back end keeps them, what the settings window sends to
// change them, and the sentences that say what the mode does.
import { isUnderWay, getConnection } from '../connection';
import type { Invoke } from '../invoke';
import { logError } from '../logError';

/** What `get_system_wide` answers. */
export interface SystemWide {
  on: boolean;
  udp: 'block' | 'direct';
  resolver: string;
  /** Whether systemd-resolved's lookups, which are every user's, go through the tunnel too. */
  resolved: boolean;
  /** The kill switch: while the VPN is down, programs get no direct connection. */
  kill_switch: boolean;
  /** Whether the mode can be turned on on this machine; `unavailable_reason` says why not. */
  available: boolean;
  unavailable_reason: string | null;
}

/** What the mode carries and what it leaves alone, with the UDP choice as it stands. */
export function whatItDoes(udp: SystemWide['udp']): string {
  const otherUdp = udp === 'direct' ? 'other UDP goes direct' : 'other UDP is blocked';
  return `Also carries programs that ignore the desktop's proxy. Local network stays direct; QUIC and IPv6 are refused; ${otherUdp}.`;
}

/** Which lookups go where, with the choice for systemd-resolved's as it stands. */
export function whereLookupsGo(resolved: boolean): string {
  return resolved
    ? 'The lookups systemd-resolved makes for every user of this computer go through the tunnel too. Each connect needs the administrator\'s password.'
    : "Your programs' own DNS queries go through the tunnel; lookups made through systemd-resolved (nss-resolve, D-Bus, varlink) go directly to its usual servers.";
}

export function availabilityText(mode: SystemWide): string {
  return mode.available ? 'The system-wide mode is available here.' : 'The system-wide mode is not available here.';
}

/** The stored settings, or null when the back end cannot say. */
export async function loadSystemWide(invoke: Invoke): Promise<SystemWide | null> {
  try {
    return await invoke<SystemWide | null>('get_system_wide');
  } catch (error) {
    logError(error);
    return null;
  }
}

/** Sends one change and answers the settings the back end then reports. */
async function change(invoke: Invoke, cmd: string, args?: Record<string, unknown>): Promise<SystemWide | null> {
  try {
    await invoke(cmd, args);
  } catch (error) {
    logError(error);
  }
  return loadSystemWide(invoke);
}

export function switchSystemWide(invoke: Invoke, on: boolean): Promise<SystemWide | null> {
  return change(invoke, on ? 'enable_system_wide' : 'disable_system_wide');
}

export function carryResolved(invoke: Invoke, carry: boolean): Promise<SystemWide | null> {
  return change(invoke, carry ? 'enable_system_wide_resolved' : 'disable_system_wide_resolved');
}

export function letUdpGoDirect(invoke: Invoke, direct: boolean): Promise<SystemWide | null> {
  return change(invoke, 'set_system_wide_udp', { udp: direct ? 'direct' : 'block' });
}

export function blockWhileDown(invoke: Invoke, block: boolean): Promise<SystemWide | null> {
  return change(invoke, block ? 'enable_kill_switch' : 'disable_kill_switch');
}

export const RESOLVER_NOT_SAVED = 'The resolver could not be saved.';

/** Stores the resolver; answers null when it was taken, else the back end's reason as a sentence. */
export async function saveResolver(invoke: Invoke, typed: string): Promise<string | null> {
  try {
    const answer = await invoke('set_system_wide_resolver', { resolver: typed.trim() });
    return typeof answer === 'string' && answer ? answer : null;
  } catch (error) {
    logError(error);
    return typeof error === 'string' && error ? error : RESOLVER_NOT_SAVED;
  }
}

/** When a saved change takes effect: only a connection made after it carries it. */
export async function whenItApplies(invoke: Invoke): Promise<string> {
  return isUnderWay(await getConnection(invoke)) ? SAVED_RECONNECT : SAVED_NEXT;
}

/** What the kill switch promises, and where that ends. */
export const KILL_SWITCH_WHAT =
  'While the VPN is down, your programs get no direct connection to the internet (the local network stays open) and KVQ VPN reconnects by itself. This holds while KVQ VPN runs, not after it quits.';
/** Why the mode's own choices cannot be changed while it is off. */
export const NEEDS_MODE_ON = 'These choices belong to the system-wide mode: turn it on to change them.';
export const APPLIES_NEXT = 'A change applies from the next connection.';
export const SAVED_NEXT = 'Saved. It applies from the next connection.';
export const SAVED_RECONNECT = 'Saved. Reconnect to apply.';
