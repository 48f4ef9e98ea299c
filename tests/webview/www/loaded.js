// Tells the host when this page's navigation began and when it had loaded, in milliseconds since the epoch
// (the same clock in every process), for the test of windows whose page waits for the others. With an
// address in its fragment it then hands over to that address a while later, as a start page does once
// its server has answered.
"use strict";

const HAND_OVER_AFTER_MS = 2000;

window.addEventListener("load", () => {
  window.__kestmorIpc.invoke("loaded", { began: performance.timeOrigin, loaded: Date.now() });
  const next = decodeURIComponent(location.hash.slice(1));
  if (next) {
    setTimeout(() => location.replace(next), HAND_OVER_AFTER_MS);
  }
});
