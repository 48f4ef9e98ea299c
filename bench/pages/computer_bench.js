// The page of bench/computer_bench.cpp in the window labelled "computer". In the modes "send", "start",
// "replay" and "stream" it only tells the host that it is loaded, and the host measures (the last two in
// the pages that it loads next). In "relay" it starts the folder's agent and, once a round, asks it for a
// flood of small events, counting them through the hook window.__kmr until the flood's end; the host
// reports its heartbeat's largest gap over the same round.
"use strict";

(() => {
  const control = window.webkit.messageHandlers.benchControl;
  const tell = (kind, text) => control.postMessage({ kind, text: String(text) });
  const settings = new URLSearchParams(location.hash.slice(1));
  const whole = (name) => {
    const value = Number(settings.get(name));
    if (!Number.isInteger(value) || value < 0) {
      throw new Error(`${name} must be a whole number`);
    }
    return value;
  };

  // What the hook has seen since the last reset, and who waits for what.
  const seen = { ticks: 0, last: 0, outOfOrder: 0, waiter: null };
  window.__kmr = (event) => {
    if (event.type === "tick") {
      seen.ticks += 1;
      if (event.n !== seen.last + 1) {
        seen.outOfOrder += 1;
      }
      seen.last = event.n;
    }
    if (seen.waiter && seen.waiter.type === event.type) {
      const { resolve } = seen.waiter;
      seen.waiter = null;
      resolve(event);
    }
  };
  const next = (type) => new Promise((resolve) => {
    seen.waiter = { type, resolve };
  });

  const relay = async () => {
    const rounds = whole("rounds");
    const events = whole("events");
    const warmup = whole("warmup");
    const invoke = window.__kestmorIpc.invoke;
    const state = await invoke("computer_state", { folder: null });
    const folder = state.folders[0].path;
    const ready = next("ready");
    if ((await invoke("computer_start", { folder })) !== true) {
      throw new Error("the agent did not start");
    }
    await ready;
    const lines = [];
    for (let round = -warmup + 1; round <= rounds; round += 1) {
      seen.ticks = 0;
      seen.last = 0;
      seen.outOfOrder = 0;
      const done = next("flood.done");
      await tell("run-start", "");
      const start = performance.now();
      await invoke("computer_send", { folder, msg: { type: "prompt", text: `/flood ${events}` } });
      await done;
      const ms = performance.now() - start;
      const gap = Number((await tell("run-end", "")).value);
      if (round > 0) {
        lines.push(`round ${round} events ${events} received ${seen.ticks} out_of_order ${seen.outOfOrder} ` +
          `ms ${ms.toFixed(1)} events_per_s ${Math.round((seen.ticks * 1000) / ms)} largest_gap_ms ${gap.toFixed(2)}`);
      }
    }
    await invoke("computer_stop", { folder });
    await tell("report", lines.join("\n"));
  };

  const main = async () => {
    if (settings.get("mode") === "relay") {
      await relay();
    } else {
      await tell("ready", "");
    }
  };
  main().catch((error) => tell("error", `computer_bench: the page failed: ${error?.message ?? error}`));
})();
