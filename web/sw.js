// Service worker: present only so that browsers offer to install the app.
// It caches nothing and answers no fetch; every request goes to the network.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (ev) => ev.waitUntil(self.clients.claim()));
self.addEventListener('fetch', () => {});
