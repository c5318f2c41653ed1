// page.js: the page's script (index.html), run at the end of keyfall.js (emcc --extern-post-js),
// once for the page: it fits the game's place to the window, keeps the keyboard on the game,
// turns what an on-screen keyboard types into key presses (by the rule of key_presses.js), runs
// the program for each game (at once with a mouse, at the player's tap on a touch screen), shows
// the end and any failure on the page, and registers the service worker that plays the page
// offline.
(function() {
  'use strict';
  var game = document.getElementById('game');
  var canvas = document.getElementById('canvas');
  var keys = document.getElementById('keys');
  var after = document.getElementById('after');
  var message = document.getElementById('message');
  var again = document.getElementById('again');
  var play = document.getElementById('play');
  var failed = false;
  // True from a game's start to the program's end.
  var running = false;

  // The game's place: 800 x 600 CSS pixels where the window has room for it and its margins,
  // else the largest 4 : 3 place that fits the part of the page that is seen (the visual
  // viewport, which an on-screen keyboard shortens), so that nothing scrolls. A width in whole
  // multiples of 4 keeps the height a whole number of CSS pixels.
  // The place's left and top edges stand on whole device pixels, so that the box the browser
  // gives the canvas starts on one and its pixels can meet the screen's one for one.
  var gameWidth = 800;
  var margin = 16;
  function fit() {
    var seen = window.visualViewport;
    var width = seen ? seen.width : window.innerWidth;
    var height = seen ? seen.height : window.innerHeight;
    var ratio = window.devicePixelRatio || 1;
    var fits = Math.min(gameWidth, width - 2 * margin, (height - 2 * margin) * 4 / 3);
    var placed = Math.max(4, Math.floor(fits / 4) * 4);
    game.style.width = placed + 'px';
    game.style.height = placed * 3 / 4 + 'px';
    game.style.marginLeft = Math.round((width - placed) / 2 * ratio) / ratio + 'px';
    game.style.marginTop = Math.round(margin * ratio) / ratio + 'px';
  }
  window.addEventListener('resize', fit);
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', fit);
  }
  fit();

  // The game's place in device pixels: the size of the canvas's pixels, which the program draws
  // at (platform_web.cpp) and asks for before each frame, so that a zoom, a move to a screen of
  // another density or a resized window is drawn at its own density in the next frame, and the
  // browser never stretches a frame. The browser snaps the canvas's box to device pixels by
  // rules of its own (its CSS size times devicePixelRatio, rounded, is a row off at some
  // ratios): its own figure is taken, ResizeObserver's device-pixel content box, where it gives
  // one; elsewhere the box's edges, each on the device pixel nearest it.
  var boxPixels = null;
  function edgePixels() {
    var ratio = window.devicePixelRatio || 1;
    var box = canvas.getBoundingClientRect();
    return [Math.round(box.right * ratio) - Math.round(box.left * ratio),
            Math.round(box.bottom * ratio) - Math.round(box.top * ratio)];
  }
  function gamePixels() {
    return boxPixels || edgePixels();
  }
  if (window.ResizeObserver) {
    var observer = new ResizeObserver(function(entries) {
      var sizes = entries[entries.length - 1].devicePixelContentBoxSize;
      if (sizes && sizes.length > 0) {
        boxPixels = [sizes[0].inlineSize, sizes[0].blockSize];
      }
    });
    try {
      observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (error) {
      // An engine without that box refuses the option: the edges serve.
    }
  }

  // A phone or tablet, whose player types on an on-screen keyboard: its pointer is a finger.
  function touchScreen() {
    return window.matchMedia('(pointer: coarse)').matches;
  }

  // The game reads keys from the whole window. On a desktop the canvas takes the focus so that
  // no other part of the page (or none at all) holds it; on a touch screen the field does, since
  // only a focused text field opens the on-screen keyboard. As a game starts, once loaded, on
  // every click and every tap on the game while it runs.
  function takeKeyboard() {
    if (running) {
      (touchScreen() ? keys : canvas).focus();
    }
  }
  canvas.addEventListener('mousedown', takeKeyboard);
  // SDL takes the canvas's touches for itself, so that a tap makes no mouse events: the tap's
  // end (a moment the browsers let a page open the keyboard) gives the field the focus.
  game.addEventListener('touchend', function() {
    if (running) {
      // A field that kept the focus after its keyboard was put away opens none when focused
      // again: it is let go first.
      if (document.activeElement === keys) {
        keys.blur();
      }
      keys.focus();
    }
  });
  window.addEventListener('load', takeKeyboard);

  // What an on-screen keyboard types reaches the program as the hardware keyboard's letters do:
  // a key-down and key-up of the letter's key on the window, which SDL turns into its key events.
  // SDL takes the key from code and its key code from keyCode, which can only be given to a
  // made event this way.
  function sendKey(type, letter) {
    var upper = letter.toUpperCase();
    var event = new KeyboardEvent(type, {key: letter, code: 'Key' + upper, bubbles: true,
                                         cancelable: true});
    Object.defineProperty(event, 'keyCode', {value: upper.charCodeAt(0)});
    Object.defineProperty(event, 'which', {value: upper.charCodeAt(0)});
    window.dispatchEvent(event);
  }

  // What the field hears is counted by the rule of key_presses.js (KeyPresses, run before this
  // script): each event goes to it with the field's text length, and the letters it returns are
  // pressed on the window, the key of one that SDL holds down (its key-up never came) let go
  // first, else SDL takes the press for a repeat. The page never changes the field's text, so
  // that the keyboard's idea of it stays true: a keyboard that composes (Firefox for Android's)
  // loses or reorders letters when the page does. A new game starts the rule empty.
  var presses = KeyPresses.empty();
  function hear(event) {
    var heard = KeyPresses.step(presses, {
      type: event.type, length: keys.value.length, key: event.key, code: event.code,
      keyCode: event.keyCode, repeat: event.repeat, isComposing: event.isComposing,
      inputType: event.inputType, data: event.data});
    presses = heard.state;
    heard.release.forEach(function(letter) {
      sendKey('keyup', letter);
    });
    heard.letters.forEach(function(letter) {
      sendKey('keydown', letter);
      sendKey('keyup', letter);
    });
  }
  ['focus', 'blur', 'keydown', 'keyup', 'compositionstart', 'compositionend', 'beforeinput',
   'input'].forEach(function(type) {
    keys.addEventListener(type, hear);
  });
  // A letter's key that SDL reads is SDL's: the field gets no text from it.
  keys.addEventListener('keydown', function(event) {
    if (KeyPresses.keepsText(event)) {
      event.preventDefault();
    }
  });

  // Shows the offer where the game was: SDL empties the canvas when the program closes its
  // window, as the desktop's window goes when the game ends.
  function offer(text, button) {
    message.textContent = text;
    again.textContent = button;
    after.hidden = false;
    again.focus();
  }

  function failure(text) {
    failed = true;
    running = false;
    offer(text, 'Try again');
  }
  // Whatever stops the page before the game starts (a file that cannot be loaded, a browser
  // without WebAssembly) is shown on the page, not only in the console.
  window.addEventListener('error', function(event) {
    if (!failed) {
      failure('Keyfall could not start: ' + event.message);
    }
  });

  function cannotStart(error) {
    if (!failed) {
      failure('Keyfall could not start: ' + error.message);
    }
  }

  // The program, fetched once and compiled once for all the page's games: keyfall.wasm as a
  // WebAssembly.Module, keyfall.data (the font) as its bytes.
  var files = null;
  function fetchProgram() {
    if (files === null) {
      files = Promise.all([
        WebAssembly.compileStreaming(fetch('keyfall.wasm')),
        fetch('keyfall.data').then(function(response) {
          if (!response.ok) {
            throw new Error('keyfall.data: ' + response.status + ' ' + response.statusText);
          }
          return response.arrayBuffer();
        })]);
    }
    return files;
  }

  // A game is a run of the program, as on the desktop: a new instance of the compiled code,
  // with a memory, a runtime and SDL of its own, made by the module factory (createKeyfall, of
  // emcc's MODULARIZE). The run before it has ended (EXIT_RUNTIME): SDL took its listeners
  // off the page and its main loop is stopped, so nothing holds it and it is let go whole.
  // The keyboard is taken first, within the tap or click that started the game: a browser
  // opens the on-screen keyboard only for a focus given there.
  function startGame() {
    running = true;
    play.hidden = true;
    after.hidden = true;
    // The field starts each game empty, emptied while it has no focus, so that no keyboard is
    // composing in it.
    keys.value = '';
    presses = KeyPresses.empty();
    takeKeyboard();
    fetchProgram().then(function(program) {
      var run = {
        // The runtime's Browser helpers, set up for a canvas, add pointer-lock listeners to
        // the document that nothing takes off, and these would hold every finished run, its
        // memory and all: they are set up when keyfall.data is loaded (so the run gets its
        // canvas only as main starts) and by the runtime's createContext, through which SDL
        // takes the canvas's 2D context (so the run's is replaced by one that takes it alone).
        onRuntimeInitialized: function() {
          run.canvas = canvas;
          run.createContext = function(target) {
            return target.getContext('2d');
          };
        },
        gamePixels: gamePixels,
        // The program's own failure, at start-up or in a frame: one line naming what failed.
        showFailure: failure,
        onAbort: function(what) {
          if (!failed) {
            failure('Keyfall stopped: ' + what);
          }
        },
        // The program ended: the front letter passed the bottom, or it failed.
        onExit: function() {
          running = false;
          if (!failed) {
            offer('Game over.', 'New game');
          }
        },
        instantiateWasm: function(imports, receiveInstance) {
          WebAssembly.instantiate(program[0], imports).then(function(instance) {
            receiveInstance(instance, program[0]);
          }, cannotStart);
          return {};
        },
        getPreloadedPackage: function() {
          return program[1];
        }
      };
      return createKeyfall(run);
    }).catch(cannotStart);
  }

  // The offer's tap, click or Enter: a new game in the same page, or after a failure the page
  // loaded afresh, files and all.
  again.addEventListener('click', function() {
    if (failed) {
      location.reload();
    } else {
      startGame();
    }
  });

  // With a mouse the game starts at once, as the desktop program does. On a touch screen it
  // waits for the player's tap on the invitation, which covers the game's place: only that tap
  // can open the on-screen keyboard, and no letter falls before the player can type.
  if (touchScreen()) {
    play.hidden = false;
    play.addEventListener('click', startGame);
    fetchProgram().catch(cannotStart);
  } else {
    startGame();
  }

  // Once the page has loaded, the service worker (keyfall-sw.js) keeps a copy of the site for
  // when the network is gone. Where a browser offers none (a page opened as a file, an address
  // that is not a secure context) or refuses it, the page plays as it is, online.
  if ('serviceWorker' in navigator) {
    window.addEventListener('load', function() {
      navigator.serviceWorker.register('keyfall-sw.js').catch(function() {});
    });
  }
})();
