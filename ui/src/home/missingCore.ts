// A connect that failed because its proxy core is found nowhere: the back end says which core,
// where it was looked for and which files were passed over; the dialog says the first in one
// sentence and keeps the rest for its details.
import type { MissingCoreNews } from '../connection';

export interface MissingCore {
  name: 'xray' | 'mihomo';
  /** Where the core may be put by hand instead, as the back end words it. */
  advice: string;
  lookedIn: string[];
  /** The files found but not run, each with its reason. */
  passedOver: string[];
}

/** The missing core the back end names, if any. */
export function missingCore(news: MissingCoreNews | null | undefined): MissingCore | null {
  if (!news) return null;
  return {
    name: news.name,
    advice: news.advice,
    lookedIn: news.looked_in,
    passedOver: news.passed_over.map(({ file, reason }) => `${file}: ${reason}`),
  };
}

/** The dialog's one sentence. */
export function missingCoreSentence(name: string): string {
  return `KVQ VPN needs the proxy core ${name} to connect, and it is not on this computer yet.`;
}
