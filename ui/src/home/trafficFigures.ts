// The connection's figures as a person reads them: amounts in binary units (B, KiB, MiB, GiB,
// TiB), one decimal below 10 of a unit and whole numbers above, as the tray writes them; the
// time connected as H:MM:SS.

/** The back end's `traffic` event: bytes a second over the last second, and bytes in all. */
export interface TrafficFigures {
  down_rate: number;
  up_rate: number;
  down_total: number;
  up_total: number;
}

const UNITS = ['KiB', 'MiB', 'GiB', 'TiB'];

/** "0 B", "1023 B", "1.5 KiB", "12 KiB", "1.0 MiB" (never "1024 KiB"), "230 MiB"... */
export function amountText(bytes: number): string {
  if (!(bytes >= 1024)) return `${Math.max(0, Math.floor(bytes || 0))} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (unit + 1 < UNITS.length && Math.round(value) >= 1024) {
    value /= 1024;
    unit += 1;
  }
  const written = Math.round(value * 10) < 100 ? value.toFixed(1) : value.toFixed(0);
  return `${written} ${UNITS[unit]}`;
}

export const rateText = (bytesPerSecond: number) => `${amountText(bytesPerSecond)}/s`;

const twoDigits = (value: number) => String(value).padStart(2, '0');

/** "0:00:05", "1:02:03"; from a day on, "2 d 3:04:05". Nothing below zero (a clock set back). */
export function durationText(milliseconds: number): string {
  const seconds = Math.max(0, Math.floor(milliseconds / 1000));
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const clock = `${hours}:${twoDigits(Math.floor((seconds % 3600) / 60))}:${twoDigits(seconds % 60)}`;
  return days > 0 ? `${days} d ${clock}` : clock;
}
