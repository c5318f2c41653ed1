// page.js: the page's script (index.html), run at the start of keyfall.js (emcc --pre-js), before
// the program: it gives the program its canvas, fits the game's place to the window, keeps the
// keyboard on the game, turns what an on-screen keyboard types into key presses, shows the end
// and start-up failures on the page, and registers the service worker that plays the page
// offline.
(function() {
  'use strict';
  var game = document.getElementById('game');
  var canvas = document.getElementById('canvas');
  var keys = document.getElementById('keys');
  var after = document.getElementById('after');
  var message = document.getElementById('message');
  var again = document.getElementById('again');
  var failed = false;

  // The game's place: 800 x 600 CSS pixels where the window has room for it and its margins,
  // else the largest 4 : 3 place that fits the part of the page that is seen (the visual
  // viewport, which an on-screen keyboard shortens), so that nothing scrolls. A width in whole
  // multiples of 4 keeps the height a whole number of CSS pixels.
  // The place starts on a whole device pixel, so that the canvas's pixels meet the screen's one
  // for one.
  var gameWidth = 800;
  var margin = 16;
  var placed = gameWidth;
  function fit() {
    var seen = window.visualViewport;
    var width = seen ? seen.width : window.innerWidth;
    var height = seen ? seen.height : window.innerHeight;
    var ratio = window.devicePixelRatio || 1;
    var fits = Math.min(gameWidth, width - 2 * margin, (height - 2 * margin) * 4 / 3);
    placed = Math.max(4, Math.floor(fits / 4) * 4);
    game.style.width = placed + 'px';
    game.style.height = placed * 3 / 4 + 'px';
    game.style.marginLeft = Math.round((width - placed) / 2 * ratio) / ratio + 'px';
  }
  window.addEventListener('resize', fit);
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', fit);
  }
  fit();

  // The game's place in device pixels: the size of the canvas's pixels, which the program draws
  // at (platform_web.cpp) and asks for before each frame, so that a zoom, a move to a screen of
  // another density or a resized window is drawn at its own density in the next frame, and the
  // browser never stretches a frame.
  Module['gamePixels'] = function() {
    var ratio = window.devicePixelRatio || 1;
    return [Math.round(placed * ratio), Math.round(placed * 3 / 4 * ratio)];
  };

  // A phone or tablet, whose player types on an on-screen keyboard: its pointer is a finger.
  function touchScreen() {
    return window.matchMedia('(pointer: coarse)').matches;
  }

  // The game reads keys from the whole window. On a desktop the canvas takes the focus so that
  // no other part of the page (or none at all) holds it; on a touch screen the field does, since
  // only a focused text field opens the on-screen keyboard. At once, once loaded, on every click
  // and every tap on the game.
  function takeKeyboard() {
    if (after.hidden) {
      (touchScreen() ? keys : canvas).focus();
    }
  }
  canvas.addEventListener('mousedown', takeKeyboard);
  // SDL takes the canvas's touches for itself, so that a tap makes no mouse events: the tap's
  // end (a moment the browsers let a page open the keyboard) gives the field the focus.
  game.addEventListener('touchend', function() {
    if (after.hidden) {
      // A field that kept the focus after its keyboard was put away opens none when focused
      // again: it is let go first.
      if (document.activeElement === keys) {
        keys.blur();
      }
      keys.focus();
    }
  });
  window.addEventListener('load', takeKeyboard);
  takeKeyboard();

  // What an on-screen keyboard types reaches the program as the hardware keyboard's letters do:
  // a key-down and key-up of the letter's key on the window, which SDL turns into its key events.
  // keyCode is the one SDL reads for the key; it can only be given to a made event this way.
  function sendKey(type, letter) {
    var upper = letter.toUpperCase();
    var event = new KeyboardEvent(type, {key: letter, code: 'Key' + upper, bubbles: true,
                                         cancelable: true});
    Object.defineProperty(event, 'keyCode', {value: upper.charCodeAt(0)});
    Object.defineProperty(event, 'which', {value: upper.charCodeAt(0)});
    window.dispatchEvent(event);
  }

  // The letters whose keys are down as key events (the hardware keyboard's, and the on-screen
  // keyboards that send real keys): SDL has counted them already, so text they type is not
  // counted again. A key of an on-screen keyboard that sends no real key says so: its key is
  // 'Unidentified' and its keyCode 229.
  var keysDown = {};
  function letterOf(event) {
    var letter = event.key;
    return typeof letter === 'string' && /^[A-Za-z]$/.test(letter) && event.keyCode !== 229 &&
           !event.isComposing ? letter.toLowerCase() : null;
  }
  keys.addEventListener('keydown', function(event) {
    var letter = letterOf(event);
    if (letter !== null && event.isTrusted) {
      keysDown[letter] = true;
      // The key is SDL's; the field gets no text from it.
      event.preventDefault();
    }
  });
  keys.addEventListener('keyup', function(event) {
    var letter = letterOf(event);
    if (letter !== null) {
      delete keysDown[letter];
    }
  });
  // Losing the focus, the field hears no more key-ups.
  keys.addEventListener('blur', function() {
    keysDown = {};
  });

  // Text arrives in the field as typed (input events), or, from keyboards that compose words,
  // as a composition that grows a letter at a time. Each letter is pressed once, as soon as it
  // is there: counted is the text of the field already pressed, and only what follows the part
  // it shares with the field's text is new. Outside a composition the field is emptied at once,
  // so that nothing piles up in it; a composition is emptied when it ends.
  var counted = '';
  var composing = false;
  function pressTyped() {
    var text = keys.value;
    var same = 0;
    while (same < counted.length && same < text.length && counted[same] === text[same]) {
      ++same;
    }
    var typed = text.slice(same);
    for (var i = 0; i < typed.length; ++i) {
      var letter = typed[i];
      if (/^[A-Za-z]$/.test(letter) && !keysDown[letter.toLowerCase()]) {
        sendKey('keydown', letter);
        sendKey('keyup', letter);
      }
    }
    counted = text;
    if (!composing) {
      keys.value = '';
      counted = '';
    }
  }
  keys.addEventListener('input', function(event) {
    // WebKit commits an ended composition once more as text of its own: already pressed.
    if (event.inputType === 'insertFromComposition') {
      keys.value = '';
      counted = '';
      return;
    }
    pressTyped();
  });
  keys.addEventListener('compositionstart', function() {
    composing = true;
  });
  keys.addEventListener('compositionend', function() {
    composing = false;
    pressTyped();
  });

  // Shows the offer where the game was: SDL empties the canvas when the program closes its
  // window, as the desktop's window goes when the game ends.
  function offer(text, button) {
    message.textContent = text;
    again.textContent = button;
    after.hidden = false;
    again.focus();
  }
  // A new game is a new run of the program, as on the desktop: the page is loaded afresh.
  again.addEventListener('click', function() {
    location.reload();
  });

  function failure(text) {
    failed = true;
    offer(text, 'Try again');
  }
  // Whatever stops the page before the game starts (a file that cannot be loaded, a browser
  // without WebAssembly) is shown on the page, not only in the console.
  window.addEventListener('error', function(event) {
    if (!failed) {
      failure('Keyfall could not start: ' + event.message);
    }
  });

  Module['canvas'] = canvas;
  // The program's own start-up failure: one line naming what failed.
  Module['showFailure'] = failure;
  Module['onAbort'] = function(what) {
    if (!failed) {
      failure('Keyfall stopped: ' + what);
    }
  };
  // The program ended: the front letter passed the bottom, or it could not start.
  Module['onExit'] = function() {
    if (!failed) {
      offer('Game over.', 'New game');
    }
  };

  // Once the page has loaded, the service worker (keyfall-sw.js) keeps a copy of the site for
  // when the network is gone. Where a browser offers none (a page opened as a file, an address
  // that is not a secure context) or refuses it, the page plays as it is, online.
  if ('serviceWorker' in navigator) {
    window.addEventListener('load', function() {
      navigator.serviceWorker.register('keyfall-sw.js').catch(function() {});
    });
  }
})();
