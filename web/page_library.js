// page_library.js: what the program asks of its page, linked into keyfall.js (emcc --js-library).
mergeInto(LibraryManager.library, {
  // Shows the program's failure line on the page (Module.showFailure, set by page.js).
  keyfall_page_show_failure: function(line) {
    Module['showFailure'](UTF8ToString(line));
  },
  // Writes the game's place on the page in device pixels (Module.gamePixels, set by page.js).
  keyfall_page_pixel_size: function(width, height) {
    var pixels = Module['gamePixels']();
    HEAP32[width >> 2] = pixels[0];
    HEAP32[height >> 2] = pixels[1];
  },
});
