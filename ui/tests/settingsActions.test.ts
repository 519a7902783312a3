import { describe, expect, it, vi } from 'vitest';
import { addManualServers, deleteManualServer, saveSubscription } from '../src/settings/settingsActions';
import { fakeBackEnd, Refusal } from './backEnd';

const PREFIX = 'https://vpn.example.com/account/';
vi.spyOn(console, 'error').mockImplementation(() => {});

describe('saving a subscription', () => {
  const failed = 'Failed to save subscription. Your previous subscription was kept.';
  const unreachable = 'Could not reach the service: the connection was refused. Check your connection and try again.';
  it.each([
    ['a bare key gets the account prefix', ' abcd-efgh ', true, [`replace_sub {"sub":"${PREFIX}abcd-efgh"}`], 'Subscription saved successfully'],
    ['a full address is sent trimmed', 'https://other.example.org/s/1 ', true, ['replace_sub {"sub":"https://other.example.org/s/1"}'], 'Subscription saved successfully'],
    ['a refused import keeps the old one', 'abcd', new Refusal(false), [`replace_sub {"sub":"${PREFIX}abcd"}`], failed],
    ['a service that could not be reached says why', 'abcd', new Refusal({ kind: 'unreachable', sentence: unreachable }), [`replace_sub {"sub":"${PREFIX}abcd"}`],
      `${unreachable} Your previous subscription was kept.`],
    ['a query string is refused before anything is sent', 'https://vpn.example.com/account/k?x=1', true, [], 'Invalid subscription'],
    ['an http address is refused', 'http://vpn.example.com/account/k', true, [], 'Invalid subscription'],
  ])('%s', async (_, typed, answer, sent, alerted) => {
    const { invoke, log } = fakeBackEnd({ replace_sub: answer });
    const alert = vi.fn();
    const saved = await saveSubscription(typed, PREFIX, { invoke, alert });
    expect(log()).toEqual(sent);
    expect(alert.mock.calls).toEqual([[alerted]]);
    expect(saved).toBe(alerted === 'Subscription saved successfully');
  });
});

const GOOD = 'trojan://pw@one.example.net:443?security=tls&type=tcp#One';

describe('adding manual servers', () => {
  it.each([
    ['an imported link', GOOD, true, 'Server added successfully', { added: 1, refused: [] }, [`add_server {"s":"${GOOD}"}`]],
    ['a link the back end refuses', GOOD, new Refusal(false), 'Failed to add server',
      { added: 0, refused: ['Link 1 (One, one.example.net) was not added: the program could not store it (the log says why).'] },
      [`add_server {"s":"${GOOD}"}`]],
    ['text that is no link, refused before anything is sent', 'not a share link', true, 'Failed to add server',
      { added: 0, refused: ['Link 1 was not added: it is not a share link (it does not begin with a scheme and "://").'] }, []],
    ['a list of lines, each added, a bad one named', `${GOOD}\ntrojan://pw@two.example.net:x#Two\n${GOOD}`, true, '2 servers added. 1 not added.',
      { added: 2, refused: ['Link 2 (Two, two.example.net) was not added: its port "x" is not a number.'] },
      [`add_server {"s":"${GOOD}"}`, `add_server {"s":"${GOOD}"}`]],
  ])('%s: says so and answers the reloaded list', async (_, typed, answer, alerted, outcome, sent) => {
    const { invoke, log } = fakeBackEnd({ add_server: answer, get_manual_servers: ['L0'] });
    const alert = vi.fn();
    expect(await addManualServers(typed, { invoke, alert })).toEqual({ outcome: expect.objectContaining(outcome), servers: ['L0'] });
    expect(log()).toEqual([...sent, 'get_manual_servers']);
    expect(alert.mock.calls).toEqual([[alerted]]);
  });
});

describe('deleting a manual server', () => {
  it('deletes by position, says so, and answers the renumbered list', async () => {
    const stored = ['L0', 'L1', 'L2'];
    const { invoke, log } = fakeBackEnd({
      delete_manual_server: ({ server }: Record<string, unknown>) => void stored.splice(server as number, 1),
      get_manual_servers: () => [...stored],
    });
    const alert = vi.fn();
    expect(await deleteManualServer(0, { invoke, alert })).toEqual(['L1', 'L2']);
    expect(log()).toEqual(['delete_manual_server {"server":0}', 'get_manual_servers']);
    expect(alert).toHaveBeenCalledWith('Server deleted successfully');
  });

  it('does not claim a refused delete, and still shows what is stored', async () => {
    const { invoke } = fakeBackEnd({ delete_manual_server: new Refusal('no such server'), get_manual_servers: ['L0'] });
    const alert = vi.fn();
    expect(await deleteManualServer(5, { invoke, alert })).toEqual(['L0']);
    expect(alert).not.toHaveBeenCalled();
  });
});
