// A connect that failed because its proxy core is found nowhere: the back end's sentence names
// the core, the folders looked in and the files passed over; the dialog says the first in one
// sentence and keeps the rest for its details.

export interface MissingCore {
  name: 'xray' | 'mihomo';
  /** Where the core may be put by hand instead, as the back end words it. */
  advice: string;
  lookedIn: string[];
  /** The files found but not run, each with its reason. */
  passedOver: string[];
}

// "The proxy core NAME is missing. ADVICE It was looked for in: A, B. Passed over F: R. …"
const MISSING = /^The proxy core (xray|mihomo) is missing\.\s*/;
const LOOKED_IN = 'It was looked for in: ';
const PASSED_OVER = /(?:^|\s)Passed over /;

/** The missing core a start failure names, if any. */
export function missingCore(problem: string): MissingCore | null {
  const head = MISSING.exec(problem);
  if (!head) return null;
  const [said, ...passedOver] = problem.slice(head[0].length).split(PASSED_OVER);
  const at = said!.indexOf(LOOKED_IN);
  // A folder may itself hold a full stop: only the list's last one ends it.
  const places = at < 0 ? '' : said!.slice(at + LOOKED_IN.length).trim().replace(/\.$/, '');
  return {
    name: head[1] as MissingCore['name'],
    advice: (at < 0 ? said! : said!.slice(0, at)).trim(),
    lookedIn: places ? places.split(', ') : [],
    passedOver: passedOver.map((file) => file.trim().replace(/\.$/, '')).filter(Boolean),
  };
}

/** The dialog's one sentence. */
export function missingCoreSentence(name: string): string {
  return `KVQ VPN needs the proxy core ${name} to connect, and it is not on this computer yet.`;
}
