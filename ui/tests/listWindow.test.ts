// The list box's window of rendered rows, its scrolling to the active row and its keys.
import { describe, expect, it } from 'vitest';
import { keyMove, rowWindow, scrollToReveal } from '../src/home/listWindow';

describe('rowWindow', () => {
  it.each([
    ['top of a long list', 0, 2000, { first: 0, last: 4 + 2 }],
    ['middle, overscan both ways', 400, 2000, { first: 8, last: 14 + 2 }],
    ['bottom', 2000 * 40 - 150, 2000, { first: 1996 - 2, last: 2000 }],
    ['a list shorter than the view', 0, 3, { first: 0, last: 3 }],
    ['empty', 0, 0, { first: 0, last: 0 }],
  ])('%s', (_, scrollTop, count, expected) => {
    expect(rowWindow(scrollTop, 150, 40, count, 2)).toEqual(expected);
  });
});

describe('scrollToReveal', () => {
  it.each([
    ['already in view stays', 2, 40, 40],
    ['above the view scrolls up to it', 0, 40, 0],
    ['below the view brings its bottom edge in', 10, 0, 11 * 40 - 150],
    ['the last of 2,000', 1999, 0, 2000 * 40 - 150],
  ])('%s', (_, index, scrollTop, expected) => {
    expect(scrollToReveal(index, scrollTop, 150, 40)).toBe(expected);
  });
});

describe('keyMove', () => {
  it.each([
    ['ArrowDown', 3, 4],
    ['ArrowDown', 1999, 1999],
    ['ArrowUp', 0, 0],
    ['ArrowUp', 5, 4],
    ['Home', 1500, 0],
    ['End', 0, 1999],
    ['Tab', 3, undefined],
  ])('%s from %i', (key, active, expected) => {
    expect(keyMove(key, active, 2000)).toBe(expected);
  });
});
