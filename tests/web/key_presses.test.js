// key_presses.test.js: the page's rule of what counts as a key press (web/key_presses.js), run
// by Node's own test runner (node --test) against every keyboard's recorded log
// (keyboard_logs.json): the key presses the game hears must be the row's, one for each key the
// player pressed and none for text that no key press made.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const rule = require('../../web/key_presses.js');
const replayKeyboard = require('./keyboard_replay.js');
const logs = require('./keyboard_logs.json');

// A text field as the engine keeps it: its text and the caret.
function field(text) {
  return {value: text, selectionStart: text.length, selectionEnd: text.length,
          setSelectionRange(start, end) {
            this.selectionStart = start;
            this.selectionEnd = end;
          }};
}

// What SDL 2.26 makes of the key events at the window (src/video/emscripten/
// SDL_emscriptenevents.c, src/events/SDL_keyboard.c): the key from the event's code alone, a
// key-down of a key it holds down a repeat, which the game ignores. Returns the letters the game
// hears pressed.
function sdl() {
  const down = new Set();
  const heard = [];
  return {
    heard,
    key(type, code) {
      const found = /^Key([A-Z])$/.exec(code || '');
      if (!found) {
        return;
      }
      const letter = found[1].toLowerCase();
      if (type === 'keyup') {
        down.delete(letter);
      } else if (!down.has(letter)) {
        down.add(letter);
        heard.push(letter);
      }
    },
  };
}

// Plays a row's steps into a field whose events the rule hears as the page's listeners hand them
// over; the letters it returns are pressed on the window as the page presses them.
function play(row) {
  const keys = field(row.before || '');
  const window = sdl();
  let state = rule.step(rule.empty(), {type: 'focus', length: keys.value.length}).state;
  const hear = (event) => {
    event.length = keys.value.length;
    const heard = rule.step(state, event);
    state = heard.state;
    heard.release.forEach((letter) => window.key('keyup', 'Key' + letter.toUpperCase()));
    heard.letters.forEach((letter) => {
      window.key('keydown', 'Key' + letter.toUpperCase());
      window.key('keyup', 'Key' + letter.toUpperCase());
    });
  };
  replayKeyboard(keys, row.steps, (kind, type, properties) => {
    if (kind === 'focus') {
      hear({type: 'blur'});
      hear({type: 'focus'});
      return;
    }
    const event = Object.assign({type: type}, properties);
    // A key event reaches the window, where SDL reads it, after the field's listeners.
    hear(event);
    if (kind === 'key') {
      window.key(type, properties.code);
    }
  }, {composition: null});
  return window.heard.join('');
}

test('each keyboard log counts one key press for each key pressed', async (t) => {
  for (const row of logs.rows) {
    await t.test(row.name, () => {
      assert.strictEqual(play(row), row.presses, 'sources: ' + row.sources.join(', '));
    });
  }
});

test('a whole game typed letter by letter counts each letter once', () => {
  // The field keeps every letter of a game: the rule's work must not grow with it.
  const letters = 'abcdefghijklmnopqrstuvwxyz'.repeat(1000);
  const steps = [...letters].map((letter) => ({text: 'insertText', data: letter}));
  assert.strictEqual(play({steps: steps, sources: []}), letters);
});
