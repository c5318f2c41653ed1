// keyboard_replay.js: plays the steps of a row of keyboard_logs.json into a text field as the
// row's keyboard sent them: each event made by fire(kind, type, properties), kind being 'key',
// 'composition', 'input' or 'focus' (the field let go and focused again), and each text change
// made in the field between its beforeinput and its input. Node's test runs it on a model of a
// field (key_presses.test.js), the page's tests on the page's own field (phone_tests.py), where
// fire dispatches events made by the script. memory keeps the composition's place in the
// field's text from one call to the next: {composition: null} to begin.
function replayKeyboard(field, steps, fire, memory) {
  'use strict';
  steps.forEach(function(step) {
    var kind = step.event;
    if (kind === 'keydown' || kind === 'keyup') {
      fire('key', kind, {key: step.key, code: step.code, keyCode: step.keyCode,
                         repeat: step.repeat === true, isComposing: memory.composition !== null});
    } else if (kind === 'refocus') {
      fire('focus', kind, {});
    } else if (kind) {
      if (kind === 'compositionstart') {
        var at = field.selectionEnd;
        memory.composition = [at - (step.takes || 0), at];
      }
      fire('composition', kind, {data: step.data});
      if (kind === 'compositionend') {
        memory.composition = null;
      }
    } else {
      var composing = memory.composition !== null;
      var caret = field.selectionEnd;
      var from = caret - (step.replaces || 0);
      var to = caret;
      var ownsComposition = composing && step.text === 'insertCompositionText';
      if (ownsComposition && !('replaces' in step)) {
        from = memory.composition[0];
        to = memory.composition[1];
      }
      var inserts = 'inserts' in step ? step.inserts : step.data || '';
      var change = {inputType: step.text, data: step.data, isComposing: step.isComposing === true};
      fire('input', 'beforeinput', change);
      field.value = field.value.slice(0, from) + inserts + field.value.slice(to);
      field.setSelectionRange(from + inserts.length, from + inserts.length);
      if (ownsComposition) {
        memory.composition = [from, from + inserts.length];
      }
      fire('input', 'input', change);
    }
  });
  return field.value;
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = replayKeyboard;
}
