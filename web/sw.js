// The page's service worker: keeps the files of one version of the site, so that the game starts
// again without the network. The build writes the version and the list of files in.
"use strict";
const VERSION = "@VERSION@";
const FILES = ["@FILES@"];
const CACHE = "skyward-" + VERSION;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

// The versions before this one are dropped once it is in charge.
self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith("skyward-") && n !== CACHE)
                                        .map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

// The font's licence is fetched only when read, so that a first visit need not fetch it, and kept
// from then on.
const KEPT_WHEN_READ = new URL("font-licence.txt", location.href).href;

// The site's own files, as the page asks for them.
const OWN = new Set(FILES.map((name) => new URL(name, location.href).href));

// The page itself from the network when there is one (so a new version is seen at once), else
// the copy kept; every other file of the site's own from the copy kept, else the network. What
// is none of them (a recording to replay) goes to the network past this worker, so that a page
// that stops reading an answer stops its download too.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== location.origin) return;
  if (request.url === KEPT_WHEN_READ) {
    event.respondWith(
      caches.open(CACHE).then((cache) => cache.match(request).then((kept) => kept || fetch(request)
        .then((response) => {
          if (response.ok) cache.put(request, response.clone());
          return response;
        }))));
    return;
  }
  if (request.mode === "navigate") {
    event.respondWith(
      fetch(request).catch(() => caches.match("./", { cacheName: CACHE })
                                    .then((kept) => kept || Response.error())));
    return;
  }
  if (!OWN.has(request.url)) return;
  event.respondWith(
    caches.match(request, { cacheName: CACHE }).then((kept) => kept || fetch(request)));
});
