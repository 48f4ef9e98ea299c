// Tells the host once the page has loaded and then every key that reaches it, for the test of a window
// that must have the keyboard focus.
"use strict";

window.addEventListener("load", () => window.__kestmorIpc.invoke("key", { key: "loaded" }));
window.addEventListener("keydown", (event) => window.__kestmorIpc.invoke("key", { key: event.key }));
