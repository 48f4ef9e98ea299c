// Sequential awaited calls of quick_info through the command bridge and of the bare echo handler, in
// alternating rounds. Each round reports for both the time per call (the whole run over its count, since
// WebKit's performance.now() steps in whole milliseconds, longer than one call) and the host process's CPU
// time per call, which the host counts between "run-start" and "run-end". The host prints what the page
// reports.
"use strict";

(() => {
  const handlers = window.webkit.messageHandlers;
  const control = handlers.benchControl;
  const echo = handlers.benchEcho;
  const tell = (kind, text) => control.postMessage({ kind, text: String(text) });
  const show = (text) => {
    document.getElementById("status").textContent = text;
  };

  const settings = new URLSearchParams(location.hash.slice(1));
  const whole = (name, fallback) => {
    const value = Number(settings.get(name) ?? fallback);
    if (!Number.isInteger(value) || value < 0) {
      throw new Error(`${name} must be a whole number`);
    }
    return value;
  };

  // One run: `count` calls, each awaited before the next starts. Answers the time and the host's CPU time
  // per call, in microseconds.
  const run = async (call, count) => {
    await tell("run-start", "");
    const start = performance.now();
    for (let index = 0; index < count; index += 1) {
      await call();
    }
    const time = ((performance.now() - start) * 1000) / count;
    const hostCpu = await tell("run-end", "");
    return { time, hostCpu: Number(hostCpu.value) / count };
  };

  const main = async () => {
    const rounds = whole("rounds", 50);
    const calls = whole("calls", 200);
    const warmup = whole("warmup", 2);
    const invoke = window.__kestmorIpc.invoke;

    // What quick_info answers is what the echo handler sends back, so both replies carry the same text.
    const info = await invoke("quick_info");
    if (!info || info.capture !== true) {
      throw new Error(`quick_info answered ${JSON.stringify(info)}`);
    }
    const infoText = JSON.stringify(info);
    const viaBridge = async () => {
      const answer = await invoke("quick_info");
      if (answer.capture !== true) {
        throw new Error("quick_info answered without capture");
      }
    };
    const viaEcho = async () => {
      const reply = await echo.postMessage({ command: "quick_info", json: infoText });
      if (reply.ok !== true || JSON.parse(reply.value).capture !== true) {
        throw new Error("the echo handler answered something else");
      }
    };

    const lines = [`calls_per_round ${calls}`];
    for (let round = 1 - warmup; round <= rounds; round += 1) {
      // The order swaps every round, so that neither kind always runs right after the other.
      const bridgeFirst = round % 2 !== 0;
      show(round < 1 ? "warming up" : `round ${round} of ${rounds}`);
      const first = await run(bridgeFirst ? viaBridge : viaEcho, calls);
      const second = await run(bridgeFirst ? viaEcho : viaBridge, calls);
      const bridge = bridgeFirst ? first : second;
      const bare = bridgeFirst ? second : first;
      if (round >= 1) {
        lines.push(
          `round ${round} ${bridgeFirst ? "bridge-first" : "echo-first"} ` +
            `bridge_us ${bridge.time.toFixed(2)} echo_us ${bare.time.toFixed(2)} ` +
            `bridge_host_cpu_us ${bridge.hostCpu.toFixed(2)} echo_host_cpu_us ${bare.hostCpu.toFixed(2)}`,
        );
      }
    }
    show("done");
    await tell("report", lines.join("\n"));
  };

  main().catch((error) => {
    show(`failed: ${error}`);
    tell("error", error && error.stack ? `${error}\n${error.stack}` : error);
  });
})();
