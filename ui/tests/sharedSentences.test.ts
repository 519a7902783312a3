// The page words a few of the back end's sentences itself (for a state it sees before the back
// end has said anything); they must read exactly as the back end's own, in messages.cpp.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { BLOCKED, NO_ANSWER, START_FAILED } from '../src/home/connectionFlow';

// The C++ file's string literals, with adjacent literals joined as the compiler joins them.
function backEndSentences(): string[] {
  const source = readFileSync(new URL('../../src/connection/messages.cpp', import.meta.url), 'utf8');
  const returns = source.match(/return\s+((?:"(?:[^"\\]|\\.)*"\s*)+);/g) ?? [];
  return returns.map((statement) => [...statement.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join(''));
}

describe('sentences the page shares with the back end', () => {
  const sentences = backEndSentences();

  it('reads the back end sentences', () => {
    expect(sentences.length).toBeGreaterThan(5);
  });

  it.each([
    ['a start that failed', START_FAILED],
    ['a server that does not answer', NO_ANSWER],
    ['a connection the kill switch holds', BLOCKED],
  ])('words %s as the back end does', (_, text) => {
    expect(sentences).toContain(text);
  });
});
