// The settings of what the program does by itself: when the subscription was last refreshed and
// how often it is.
export interface Autorun {
  sub_updated_at: number | null;
  sub_update_hours: number;
}

/** "05.03.2024 14:07": the local date and time of a moment given in seconds since the epoch. */
export function formatMoment(seconds: number): string {
  const at = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(at.getDate())}.${two(at.getMonth() + 1)}.${at.getFullYear()} ${two(at.getHours())}:${two(at.getMinutes())}`;
}

export function everyHours(hours: number): string {
  if (hours === 24) return 'once a day';
  return hours === 1 ? 'every hour' : `every ${hours} hours`;
}

export function AutorunSection({ autorun }: { autorun: Autorun }) {
  return (
    <section class="settings-section autorun">
      <p class="sub-updated">
        Subscription updated: {autorun.sub_updated_at === null ? 'not yet' : formatMoment(autorun.sub_updated_at)}
      </p>
      <p class="sub-interval">It is refreshed by itself {everyHours(autorun.sub_update_hours)}.</p>
    </section>
  );
}
