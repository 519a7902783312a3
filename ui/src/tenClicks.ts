import { useRef } from 'preact/hooks';
import { invoke } from './invoke';
import { logError } from './logError';

const CLICKS_TO_SETTINGS = 10;

/** The hidden gesture: every tenth click opens the settings window. Nothing shows the count. */
export function useTenClicks(): () => void {
  const clicks = useRef(0);
  return () => {
    clicks.current += 1;
    if (clicks.current < CLICKS_TO_SETTINGS) return;
    clicks.current = 0;
    invoke('open_settings').catch(logError);
  };
}
