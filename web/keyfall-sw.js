// keyfall-sw.js: the page's service worker, which plays the page when the network is gone. It
// keeps every file of one build in a cache named after that build; the build fills in the name
// and the files, each with its hash, below (web/make_site.py), so that a new build is a new
// worker, which the browser installs on the next visit.
'use strict';

const CACHE = '@KEYFALL_CACHE@';
const FILES = @KEYFALL_FILES@;

const scope = new URL(self.registration.scope);

// A file's place in the cache: its path in the site, the folder standing for its index.html.
function siteFile(url) {
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) {
    return null;
  }
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  return Object.prototype.hasOwnProperty.call(FILES, name) ? name : null;
}

// Every file is fetched afresh (asking the server whether the browser's copy still holds) and
// checked against its hash, so that the cache holds this build and only this build: a file of
// another build fails the install, and the worker before stays.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(Object.keys(FILES).map(
        (name) => new Request(name, {cache: 'no-cache', integrity: FILES[name]})));
    await self.skipWaiting();
  })());
});

// The new build takes over the open pages at once, and the caches of other builds go.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    await Promise.all(names.filter((name) => name.startsWith('keyfall-') && name !== CACHE)
                          .map((name) => caches.delete(name)));
    await self.clients.claim();
  })());
});

// The network first, so that a new build on the server is what a visit gets; the cached copy when
// the network fails. Requests for anything else pass through untouched.
self.addEventListener('fetch', (event) => {
  const name = event.request.method === 'GET' ? siteFile(new URL(event.request.url)) : null;
  if (name === null) {
    return;
  }
  event.respondWith((async () => {
    try {
      return await fetch(event.request.url, {cache: 'no-cache'});
    } catch (error) {
      const cached = await caches.match(name, {cacheName: CACHE});
      if (cached) {
        return cached;
      }
      throw error;
    }
  })());
});
