// A frame inside the probe page: it gets no bridge of its own, and what it posts to the host's message
// handler directly (which WebKit shows to every frame) must be refused.
"use strict";

const outcome = (promise) =>
  promise.then(
    (value) => ({ resolved: value === undefined ? "undefined" : value }),
    (error) => ({ rejected: String(error) }),
  );

(async () => {
  const report = { has_ipc: typeof window.__kestmorIpc };
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.kestmorBridge;
  report.handler_visible = Boolean(handler);
  if (handler) {
    report.no_secret = await outcome(handler.postMessage({ command: "echo", json: "{}" }));
    report.guessed_secret = await outcome(
      handler.postMessage({ secret: "0".repeat(64), command: "echo", json: "{}" }),
    );
    report.plain_string = await outcome(handler.postMessage("echo"));
    report.guessed_piece = await outcome(
      handler.postMessage({ secret: "0".repeat(64), token: "0".repeat(32), piece: 0, text: "x", final: true }),
    );
  }
  window.parent.postMessage({ frame: report }, "*");
})();
