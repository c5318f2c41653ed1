// page.js: the page's script (index.html), run at the start of keyfall.js (emcc --pre-js), before
// the program: it gives the program its canvas, shows the end and start-up failures on the page,
// keeps the keyboard on the game, and registers the service worker that plays the page offline.
(function() {
  'use strict';
  var canvas = document.getElementById('canvas');
  var after = document.getElementById('after');
  var message = document.getElementById('message');
  var again = document.getElementById('again');
  var failed = false;

  // The game reads keys from the whole window; the canvas takes the focus so that no other
  // part of the page (or none at all) holds it: at once, once loaded, and on every click.
  function takeKeyboard() {
    if (after.hidden) {
      canvas.focus();
    }
  }
  canvas.addEventListener('mousedown', takeKeyboard);
  window.addEventListener('load', takeKeyboard);
  takeKeyboard();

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
