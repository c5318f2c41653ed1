// key_presses.js: what counts as a key press in the page's text field, which an on-screen
// keyboard types into (page.js): one count for each key the player pressed, and nothing for
// text that no key press made. A rule with no DOM: the field's state and one of its events in,
// the letters to press on the window out. The page runs it (emcc --extern-pre-js, before page.js);
// Node's test runner runs it against the keyboards' recorded logs (tests/web/key_presses.test.js).
var KeyPresses = (function() {
  'use strict';

  // The field's state as the rule knows it: the length of its text, whether an input method is
  // composing and the composition's text as last counted, whose the next text is (keyText: a
  // letter SDL counted as a key, 'repeat' for a held key's repeat, or null), and the letters
  // whose key SDL holds down. A new game starts with a new, empty state.
  function empty() {
    return {length: 0, composing: false, composed: '', keyText: null, down: {}};
  }

  function isLetter(text) {
    return typeof text === 'string' && /^[A-Za-z]$/.test(text);
  }

  // The letter whose key SDL reads from a key event: SDL takes the key from its code (KeyA to
  // KeyZ), whatever its key and keyCode say.
  function sdlLetter(event) {
    var found = /^Key([A-Z])$/.exec(event.code || '');
    return found ? found[1].toLowerCase() : null;
  }

  // Whether the field must be kept from a key-down's text: a letter's key that SDL reads and no
  // input method holds (keyCode 229, or a composition) is SDL's, and types nothing more.
  function keepsText(event) {
    return sdlLetter(event) !== null && event.keyCode !== 229 && !event.isComposing;
  }

  // The letter now holds over before and nothing else (one letter typed anywhere in it), else
  // null. Linear in their length.
  function addedLetter(before, now) {
    if (typeof now !== 'string' || now.length !== before.length + 1) {
      return null;
    }
    var at = 0;
    while (at < before.length && before[at] === now[at]) {
      ++at;
    }
    return now.slice(at + 1) === before.slice(at) && isLetter(now[at]) ? now[at] : null;
  }

  function copy(state, changes) {
    var next = {length: state.length, composing: state.composing, composed: state.composed,
                keyText: state.keyText, down: state.down};
    for (var name in changes) {
      next[name] = changes[name];
    }
    return next;
  }

  function without(down, letter) {
    var next = {};
    for (var name in down) {
      if (name !== letter) {
        next[name] = true;
      }
    }
    return next;
  }

  // The letter a text change typed, if a key press typed it: the field's text grew by one
  // letter, inserted as text at the caret (insertText) or as the composition's growth by one
  // letter (any text event while composing: its data is the composition's text). Everything
  // else is not a key press: a word inserted whole, a pick (insertReplacementText), a deletion,
  // a composition rewritten, shrunk, taken over from the field's text or committed, and text
  // after a composition ended (Gecko's commit, Firefox for Android's rest of a picked word).
  function typed(state, event, grew) {
    if (grew !== 1) {
      return null;
    }
    if (state.composing) {
      return addedLetter(state.composed, event.data);
    }
    return event.inputType === 'insertText' && isLetter(event.data) ? event.data : null;
  }

  // One event of the field, as the page hears it: {type, the field's text length (length), and
  // what the event carries: key, code, keyCode, repeat, isComposing, inputType, data}. Returns
  // the next state, the letters to press on the window, and, of those, the ones whose key SDL
  // holds down and must let go first (a key-up that never came: SDL takes a press of a key held
  // for a repeat).
  function step(state, event) {
    var length = typeof event.length === 'number' ? event.length : state.length;
    var letter;
    switch (event.type) {
    case 'keydown':
      letter = sdlLetter(event);
      if (event.repeat) {
        return {state: copy(state, {length: length, keyText: 'repeat'}), letters: [],
                release: []};
      }
      if (letter !== null) {
        var down = copy(state.down, {});
        down[letter] = true;
        return {state: copy(state, {length: length, keyText: letter, down: down}), letters: [],
                release: []};
      }
      return {state: copy(state, {length: length, keyText: null}), letters: [], release: []};
    case 'keyup':
      letter = sdlLetter(event);
      return {state: copy(state, {length: length, keyText: null,
                                  down: letter === null ? state.down :
                                                          without(state.down, letter)}),
              letters: [], release: []};
    case 'compositionstart':
      return {state: copy(state, {length: length, composing: true, composed: ''}), letters: [],
              release: []};
    case 'compositionend':
      return {state: copy(state, {length: length, composing: false, composed: ''}), letters: [],
              release: []};
    case 'input':
      // An engine that fires no compositionstart still marks the composition's input events.
      var composing = state.composing || event.isComposing === true;
      var now = copy(state, {composing: composing, composed: composing ? state.composed : ''});
      letter = typed(now, event, length - state.length);
      var from = state.keyText;
      var after = copy(now, {length: length, keyText: null,
                             composed: composing && typeof event.data === 'string' ?
                                           event.data : now.composed});
      if (letter === null || from === 'repeat' || from === letter.toLowerCase()) {
        return {state: after, letters: [], release: []};
      }
      var lower = letter.toLowerCase();
      var held = state.down[lower] === true;
      return {state: held ? copy(after, {down: without(after.down, lower)}) : after,
              letters: [letter], release: held ? [letter] : []};
    case 'blur':
      // Losing the focus, the field hears no more key-ups, and the composition ends.
      return {state: copy(empty(), {length: length}), letters: [], release: []};
    default:
      // The field taking the focus, a composition's update: only the text's length to note.
      return {state: copy(state, {length: length}), letters: [], release: []};
    }
  }

  var rule = {empty: empty, step: step, keepsText: keepsText, sdlLetter: sdlLetter};
  if (typeof module !== 'undefined' && module.exports) {
    module.exports = rule;
  }
  return rule;
})();
