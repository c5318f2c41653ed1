// page_library.js: what the program asks of its page, linked into keyfall.js (emcc --js-library).
mergeInto(LibraryManager.library, {
  // Shows a start-up failure's line on the page (Module.showFailure, set by page.js).
  keyfall_page_show_failure: function(line) {
    Module['showFailure'](UTF8ToString(line));
  },
});
