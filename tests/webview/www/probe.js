// Drives the bridge from a real page and hands everything it saw to the host in one "report" call.
"use strict";

const ipc = window.__kestmorIpc;
const results = {};

const outcome = (promise) =>
  promise.then(
    (value) => ({ resolved: value }),
    (error) => ({ rejected: error, type: typeof error }),
  );

const frameReport = new Promise((resolve) => {
  window.addEventListener("message", (event) => {
    if (event.data && event.data.frame) {
      resolve(event.data.frame);
    }
  });
  setTimeout(() => resolve({ timed_out: true }), 10000);
});

(async () => {
  results.echo_json = await outcome(ipc.invoke("echo", { text: "grüße", list: [1, 2.5, null, true] }));
  results.echo_default_args = await outcome(ipc.invoke("echo"));
  results.echo_typed_array = await outcome(ipc.invoke("echo", new Uint8Array([9, 8, 7, 6]).subarray(1, 3)));
  results.echo_buffer = await outcome(ipc.invoke("echo", new Uint8Array([1, 2]).buffer));
  results.echo_not_json = await outcome(ipc.invoke("echo", { big: 1n }));
  results.echo_bad_name = await outcome(ipc.invoke(42, {}));
  results.fail = await outcome(ipc.invoke("fail"));
  results.not_granted = await outcome(ipc.invoke("not_granted"));
  results.unserved = await outcome(ipc.invoke("unserved"));
  results.dropped = await outcome(ipc.invoke("dropped"));
  results.later = await outcome(ipc.invoke("later"));
  results.drag_without_press = await outcome(ipc.invoke("shell_start_dragging"));

  const data = "x".repeat(20000000);
  const started = performance.now();
  results.big = await outcome(ipc.invoke("size", { data }));
  results.big_ms = performance.now() - started;

  // Strings longer than a piece travel apart from their call's JSON; each must come back exactly, an astral
  // character across a piece's edge included. A piece is 262144 UTF-16 units.
  const piece = 262144;
  const ascii = "data:image/png;base64," + "AbCd".repeat(200000);
  const astral = "é".repeat(piece - 1) + "😀" + "ü".repeat(piece) + "𝄞".repeat(piece);
  const longArgs = {
    text: "small",
    images: [ascii, { nested: [astral, "x".repeat(piece)] }],
    boundary: "y".repeat(piece + 1),
    lookalike: "kestmor-piece:0123456789abcdef0123456789abcdef:0",
  };
  const echoed = await outcome(ipc.invoke("echo", longArgs));
  const back = echoed.resolved && echoed.resolved.json;
  results.long_strings = back
    ? {
        // The host writes keys in its own order.
        keys: Object.keys(back).sort().join() === Object.keys(longArgs).sort().join() && back.text === "small",
        ascii: back.images[0] === ascii,
        astral: back.images[1].nested[0] === astral,
        at_limit: back.images[1].nested[1].length === piece,
        boundary: back.boundary.length === piece + 1,
        lookalike: back.lookalike === longArgs.lookalike,
      }
    : echoed;
  const astralSize = await outcome(ipc.invoke("size", { data: astral }));
  results.long_astral_bytes = { sent: new TextEncoder().encode(astral).length, host: astralSize.resolved };

  const descriptor = Object.getOwnPropertyDescriptor(window, "__kestmorIpc");
  results.shape = {
    keys: Object.getOwnPropertyNames(ipc),
    frozen: Object.isFrozen(ipc),
    writable: descriptor.writable,
    configurable: descriptor.configurable,
    source: ipc.invoke.toString(),
  };
  try {
    window.__kestmorIpc = null;
  } catch (error) {
    // Strict mode throws on a read-only property; the check below is what counts.
  }
  results.still_there = window.__kestmorIpc === ipc;
  results.top_direct = await outcome(
    window.webkit.messageHandlers.kestmorBridge.postMessage({ command: "echo", json: "{}" }),
  );

  // Built-ins replaced after the start neither see a call nor change it.
  const seen = [];
  const { stringify, parse } = JSON;
  JSON.stringify = () => {
    seen.push("stringify");
    return "{}";
  };
  JSON.parse = () => {
    seen.push("parse");
    return {};
  };
  Object.defineProperty(Object.prototype, "secret", {
    set(value) {
      seen.push(String(value));
    },
    configurable: true,
  });
  try {
    window.webkit.messageHandlers.kestmorBridge.postMessage = (message) => {
      seen.push(message);
      return Promise.resolve({ ok: true, value: "{}" });
    };
  } catch (error) {
    // Read-only in this engine: nothing to replace.
  }
  results.patched = await outcome(ipc.invoke("echo", { still: "intact" }));
  JSON.stringify = stringify;
  JSON.parse = parse;
  delete Object.prototype.secret;
  results.patched_seen = seen.length;

  results.frame = await frameReport;
  await ipc.invoke("report", { done: true, results });
})();
