import { useEffect, useRef, useState } from 'preact/hooks';
import { ErrorBox } from '../components/ErrorBox';
import { MessengerIcon, QuestionIcon, SocialIcon } from '../components/icons';
import { getConnection, isUnderWay } from '../connection';
import { invoke } from '../invoke';
import { navigate } from '../router';
import { service } from '../service';
import { useTenClicks } from '../tenClicks';
import { decideSubmit } from './subscription';
import { logError } from '../logError';
import { unreachableSentence } from '../importFailure';
import type { AddOutcome, PastedServers } from '../servers/pastedLinks';
import { addLinks, listRefusals, readPasted } from '../servers/pastedLinks';
import { PasteButton, pasteInto } from '../servers/PasteButton';
import { AddOutcomeList } from '../servers/AddOutcomeList';

/**
 * Puts back a proxy a core of ours left behind (none is serving), and leaves for the home
 * screen when a subscription is saved already, or servers were added by hand without one.
 */
async function skipWhenSignedIn(): Promise<void> {
  try {
    if (!isUnderWay(await getConnection(invoke))) await invoke('unset_proxy');
    // None stored is refused: servers added by hand may still be there.
    const sub = await invoke('get_sub').catch(() => null);
    if (typeof sub === 'string' && sub.trim() !== '') return navigate('/home');
    const manual = await invoke('get_manual_servers');
    if (Array.isArray(manual) && manual.length > 0) navigate('/home');
  } catch (error) {
    logError(error);
  }
}

export const INVALID_SUBSCRIPTION = 'Invalid Subscription';

/**
 * Imports the subscription: null when it was, else what the start screen says: that the
 * service could not be reached and why, or, for an address it does not know (or an answer that
 * is no list), "Invalid Subscription".
 */
async function addSubscription(sub: string): Promise<string | null> {
  try {
    if ((await invoke('add_sub', { sub })) === true) return null;
  } catch (error) {
    logError(error);
    return unreachableSentence(error) ?? INVALID_SUBSCRIPTION;
  }
  return INVALID_SUBSCRIPTION;
}

type Added = { outcome: AddOutcome } | { problem: string };

/**
 * Adds pasted servers: share links one by one as servers added by hand, a base64 list as the
 * manual subscription it is (its links the import would skip are named).
 */
async function addServers(pasted: Exclude<PastedServers, { kind: 'none' }>): Promise<Added> {
  if (pasted.kind === 'links') return { outcome: await addLinks(pasted.links, invoke) };
  const failed = await addSubscription(pasted.text);
  if (failed !== null) return { problem: failed };
  const refused = listRefusals(pasted.links);
  return { outcome: { added: pasted.links.length - refused.length, refused } };
}

export function StartScreen() {
  const [text, setText] = useState('');
  /** What the error box says; null: no box. */
  const [problem, setProblem] = useState<string | null>(null);
  const [manualMode, setManualMode] = useState(false);
  /** What adding pasted servers did, while some link was refused; null: nothing to say. */
  const [outcome, setOutcome] = useState<AddOutcome | null>(null);
  const clickTitle = useTenClicks();

  useEffect(() => {
    void skipWhenSignedIn();
  }, []);

  const submit = async (event: Event) => {
    event.preventDefault();
    const pasted = readPasted(text);
    if (pasted.kind !== 'none') return submitServers(pasted);
    const decision = decideSubmit(text, manualMode, service.accountPrefix);
    if (decision.action === 'switch-to-manual') return setManualMode(true);
    if (decision.action === 'refuse') return setProblem(INVALID_SUBSCRIPTION);
    const failed = await addSubscription(decision.sub);
    if (failed === null) navigate('/home');
    else if (!manualMode) setProblem(failed);
  };

  const submitServers = async (pasted: Exclude<PastedServers, { kind: 'none' }>) => {
    const added = await addServers(pasted);
    if ('problem' in added) return setProblem(added.problem);
    if (added.outcome.added > 0 && added.outcome.refused.length === 0) return navigate('/home');
    // What was added is not sent again: the field keeps the refused links for mending.
    setText(added.outcome.left ?? '');
    setOutcome(added.outcome);
  };

  const typed = (text: string) => {
    setText(text);
    setProblem(null);
    setOutcome(null);
  };

  return (
    <main class="start">
      <h1 onClick={clickTitle}>KVQ VPN</h1>
      <hr class="accent-rule" />
      {outcome && <OutcomeBox outcome={outcome} />}
      {manualMode ? (
        <ManualForm onText={typed} onSubmit={submit} onBack={() => setManualMode(false)} />
      ) : (
        <>
          {problem && <ErrorBox message={problem} />}
          <AddressForm text={text} onText={typed} onSubmit={submit} />
          <StartLinks />
        </>
      )}
    </main>
  );
}

interface FormProps {
  onText(text: string): void;
  onSubmit(event: Event): void;
}

/** The servers added and the links refused, with the way on once one was added. */
function OutcomeBox({ outcome }: { outcome: AddOutcome }) {
  return (
    <div class="start-outcome">
      <AddOutcomeList outcome={outcome} />
      {outcome.added > 0 && (
        <button type="button" class="continue" onClick={() => navigate('/home')}>
          Continue
        </button>
      )}
    </div>
  );
}

function AddressForm({ text, onText, onSubmit }: FormProps & { text: string }) {
  return (
    <form class="start-form" onSubmit={onSubmit}>
      <div class="start-form-title">
        <label for="subscription">Subscription</label>
        <a class="help-link" href={service.pages.setupHelp} target="_blank" rel="noopener" aria-label="Setup help">
          <QuestionIcon size={18} />
        </a>
      </div>
      <input
        id="subscription"
        class="address-field"
        type="text"
        value={text}
        placeholder={`${service.accountPrefix}xxxxx`}
        autocomplete="off"
        spellcheck={false}
        onInput={(event) => onText(event.currentTarget.value)}
        onPaste={(event) => pasteInto(event, onText)}
      />
      <PasteButton onText={onText} />
      <button class="activate" type="submit">
        ACTIVATE
      </button>
    </form>
  );
}

function ManualForm({ onText, onSubmit, onBack }: FormProps & { onBack(): void }) {
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  return (
    <form class="manual-form" onSubmit={onSubmit}>
      <textarea
        ref={area}
        class="manual-field"
        placeholder="Manual subscription"
        aria-label="Manual subscription"
        spellcheck={false}
        onInput={(event) => onText(event.currentTarget.value)}
      />
      <button class="activate" type="submit">
        ACTIVATE
      </button>
      <button class="back-button" type="button" aria-label="Back" onClick={onBack}>
        ←
      </button>
    </form>
  );
}

function StartLinks() {
  return (
    <>
      <nav class="social-links" aria-label="Contacts">
        <a href={service.pages.supportBot} target="_blank" rel="noopener" aria-label="Support bot">
          <MessengerIcon size={28} />
        </a>
        <a href={service.pages.social} target="_blank" rel="noopener" aria-label="Social network page">
          <SocialIcon size={28} />
        </a>
      </nav>
      <div class="trial-bar">
        <a href={service.pages.trial} target="_blank" rel="noopener">
          Try it for free
        </a>
      </div>
    </>
  );
}
