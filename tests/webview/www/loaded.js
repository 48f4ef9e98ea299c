// Tells the host when this page's navigation began and when it had loaded, in milliseconds since the epoch
// (the same clock in every process), for the test of windows whose page waits for the others.
"use strict";

window.addEventListener("load", () => {
  window.__kestmorIpc.invoke("loaded", { began: performance.timeOrigin, loaded: Date.now() });
});
