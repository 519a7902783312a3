import { describe, expect, it, vi } from 'vitest';
import { deleteManualServer, saveSubscription } from '../src/settings/settingsActions';
import { fakeBackEnd, Refusal } from './backEnd';

const PREFIX = 'https://vpn.example.com/account/';
vi.spyOn(console, 'error').mockImplementation(() => {});

describe('saving a subscription', () => {
  it.each([
    ['a bare key gets the account prefix', ' abcd-efgh ', true, ['clear', `add_sub {"sub":"${PREFIX}abcd-efgh"}`], 'Subscription saved successfully'],
    ['a full address is sent trimmed', 'https://other.example.org/s/1 ', true, ['clear', 'add_sub {"sub":"https://other.example.org/s/1"}'], 'Subscription saved successfully'],
    ['a refused import', 'abcd', new Refusal(false), ['clear', `add_sub {"sub":"${PREFIX}abcd"}`], 'Failed to save subscription'],
    ['a query string is refused before anything is sent', 'https://vpn.example.com/account/k?x=1', true, [], 'Invalid subscription'],
    ['an http address is refused', 'http://vpn.example.com/account/k', true, [], 'Invalid subscription'],
  ])('%s', async (_, typed, answer, sent, alerted) => {
    const { invoke, log } = fakeBackEnd({ add_sub: answer });
    const alert = vi.fn();
    await saveSubscription(typed, PREFIX, { invoke, alert });
    expect(log()).toEqual(sent);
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
