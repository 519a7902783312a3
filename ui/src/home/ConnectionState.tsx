// What the home screen says under the power button while on: "Connected to NAME" (or
// "Connecting to NAME" until the first check has answered, with ", all programs" while every
// program goes through it), and while the core serves, the time connected and the traffic of
// this connection: rates of the last second and totals. The line is a status a screen reader
// announces when it changes; the figures, new each second, are not announced (aria-live off).
import { useEffect, useRef, useState } from 'preact/hooks';
import { onBackEndEvent } from '../backEndEvents';
import { OutsideText } from '../components/OutsideText';
import type { HomeState } from './homeState';
import { AUTO_SELECT_LABEL } from './servers';
import { amountText, durationText, rateText, type TrafficFigures } from './trafficFigures';

/** The automatic choice's name without its picture, as the tray names it. */
export const AUTOMATIC_NAME = AUTO_SELECT_LABEL.replace(/^\S+\s/, '');
export const RESOLVED_DIRECT = "systemd-resolved's lookups go directly";

const NO_TRAFFIC: TrafficFigures = { down_rate: 0, up_rate: 0, down_total: 0, up_total: 0 };

/**
 * The figures and the clock, drawn once a second: with each traffic event, or by the clock alone
 * when none came for a while (one drawing a second, not two out of step).
 */
function useFiguresEachSecond(): [TrafficFigures, number] {
  const [shown, setShown] = useState(() => ({ traffic: NO_TRAFFIC, now: Date.now() }));
  const drawnAt = useRef(Date.now());
  useEffect(() => {
    const draw = (traffic?: TrafficFigures) => {
      drawnAt.current = Date.now();
      setShown((last) => ({ traffic: traffic ? { ...NO_TRAFFIC, ...traffic } : last.traffic, now: drawnAt.current }));
    };
    const stopListening = onBackEndEvent<TrafficFigures>('traffic', draw);
    const clock = setInterval(() => Date.now() - drawnAt.current > 1200 && draw(), 500);
    return () => {
      stopListening();
      clearInterval(clock);
    };
  }, []);
  return [shown.traffic, shown.now];
}

function ConnectionFigures({ since }: { since: number }) {
  const [traffic, now] = useFiguresEachSecond();
  return (
    <div class="connection-figures" aria-live="off">
      <p class="connected-for">
        Connected for <time class="connected-time">{durationText(now - since)}</time>
      </p>
      <table class="traffic">
        <tbody>
          <tr>
            <th scope="row">
              <span aria-hidden="true">↓ </span>
              Download
            </th>
            <td class="down-rate">{rateText(traffic.down_rate)}</td>
            <td class="down-total">{amountText(traffic.down_total)}</td>
          </tr>
          <tr>
            <th scope="row">
              <span aria-hidden="true">↑ </span>
              Upload
            </th>
            <td class="up-rate">{rateText(traffic.up_rate)}</td>
            <td class="up-total">{amountText(traffic.up_total)}</td>
          </tr>
        </tbody>
      </table>
    </div>
  );
}

export function ConnectionState({ state }: { state: HomeState }) {
  // While the kill switch holds, the blocked line says what is going on instead.
  if (!state.connected || state.blocked) return null;
  const name = state.clashMode ? AUTOMATIC_NAME : state.chosen?.name ?? state.faceLabel ?? '';
  return (
    <div class="connection-state">
      {state.reachable !== false && (
        <p class={state.allPrograms ? 'connected-to all-programs' : 'connected-to'} role="status">
          <span>{state.reachable ? 'Connected to ' : 'Connecting to '}</span>
          <OutsideText text={name} />
          {state.allPrograms && <span>, all programs</span>}
        </p>
      )}
      {state.allPrograms && state.resolvedDirect && state.reachable !== false && <p class="resolved-direct">{RESOLVED_DIRECT}</p>}
      {state.connectedSince !== null && <ConnectionFigures key={state.connectedSince} since={state.connectedSince} />}
    </div>
  );
}
