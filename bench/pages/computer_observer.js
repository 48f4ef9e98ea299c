"use strict";
// Watches the Computer page, or the plain page it is compared with, for bench/computer_bench (modes "replay",
// "stream" and "live"; the bench's "burst" is a stream of other events). The bench adds it as a user script
// that runs at the start of every document of the "computer" window, before the page's own script, and
// calls it with its settings:
//   {mode: "replay" | "stream" | "live", marker: <the text that the feed's end holds once all is there>,
//    longGapMs: <a gap between frames longer than this is counted as long (stream)>,
//    firstType, lastType: <the event types that begin and end a stream>}
// It reports over the bench's benchControl handler:
//   armed     (stream) the page has drawn its feed after its start: the bench may start the stream
//   measured  a JSON object with the figures of the page's load (replay), of the stream (stream) or of the
//             probe that the page's fragment names (live: "#probe=events" or "#probe=keys")
// The page itself is not changed: the observer wraps the hook window.__kmr when the page sets it (live:
// calls it as the host does), reads the feed (#items), and counts animation frames.
((settings) => {
  if (!["/computer.html", "/computer_plain.html"].includes(location.pathname)) {
    return;
  }
  const control = window.webkit.messageHandlers.benchControl;
  const tell = (kind, value) => control.postMessage({ kind, text: typeof value === "string" ? value : JSON.stringify(value) });
  const now = () => performance.now();
  // Whether one of the feed's last three elements holds the marker: the plain page shows texts, such as a
  // turn's status, that the Computer page does not.
  const feedEndHolds = (marker) => {
    let element = document.getElementById("items")?.lastElementChild;
    for (let count = 0; element && count < 3; count += 1, element = element.previousElementSibling) {
      if (element.textContent.includes(marker)) return true;
    }
    return false;
  };
  // Calls `then` with the time once the current frame's rendering (style, layout, paint) is done: a message
  // posted from an animation frame callback is taken after the frame's rendering update.
  const afterFrame = (then) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => then(now());
    channel.port2.postMessage(null);
  };

  if (settings.mode === "replay") {
    // The page replays the folder's log as it starts; the first frame whose feed holds the marker at its end is
    // the one that draws it all.
    const frame = () => {
      if (!feedEndHolds(settings.marker)) {
        requestAnimationFrame(frame);
        return;
      }
      const frameStart = now();
      afterFrame((end) =>
        tell("measured", {
          end_epoch_ms: performance.timeOrigin + end,
          frame_epoch_ms: performance.timeOrigin + frameStart,
          load_ms: end,
        }),
      );
    };
    requestAnimationFrame(frame);
    return;
  }

  if (settings.mode === "live") {
    live(now, afterFrame, tell);
    return;
  }

  // Stream: armed once the feed shows anything after the page's start (the welcome panel, or the plain
  // page's lines); then from the first event of `firstType` that reaches the hook to the frame after the
  // one of `lastType` whose feed holds the marker at its end, with the longest gap between two animation
  // frames meanwhile.
  const stream = { start: 0, last: 0, longestGap: 0, longGaps: 0, frames: 0, events: 0, ended: false };
  const tick = () => {
    const time = now();
    stream.longestGap = Math.max(stream.longestGap, time - stream.last);
    if (time - stream.last > settings.longGapMs) stream.longGaps += 1;
    stream.last = time;
    stream.frames += 1;
    if (stream.ended && feedEndHolds(settings.marker)) {
      afterFrame((end) =>
        tell("measured", {
          total_ms: end - stream.start,
          longest_gap_ms: Math.max(stream.longestGap, end - stream.last),
          long_gaps: stream.longGaps,
          frames: stream.frames,
          events: stream.events,
        }),
      );
      return;
    }
    requestAnimationFrame(tick);
  };
  const note = (event) => {
    const type = event?.type;
    if (type === settings.firstType) {
      if (stream.events === 0) {
        stream.start = stream.last = now();
        requestAnimationFrame(tick);
      }
      stream.events += 1;
    } else if (type === settings.lastType && stream.events > 0) {
      stream.ended = true;
    }
  };
  let hook;
  Object.defineProperty(window, "__kmr", {
    configurable: true,
    get: () => hook,
    set: (given) => {
      hook =
        typeof given === "function"
          ? (event, folder) => {
              note(event);
              return given(event, folder);
            }
          : given;
    },
  });
  const armed = () => {
    if (document.getElementById("items")?.firstElementChild) {
      afterFrame(() => tell("armed", ""));
    } else {
      requestAnimationFrame(armed);
    }
  };
  requestAnimationFrame(armed);

  // Live: once the replayed feed shows, the probe of the page's fragment. The cost of one call of the hook
  // (or one typed character) is the script's own time plus the frame that draws it, from that frame's
  // start to the end of its rendering; each call starts from a task of its own, never inside a frame.
  function live(now, afterFrame, tell) {
    const settings = new URLSearchParams(location.hash.slice(1));
    const SAMPLES = Number(settings.get("samples")) || 15;
    const LONG_WORD = 100000;
    const task = () => new Promise((resolve) => setTimeout(resolve, 0));
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const median = (values) => {
      const sorted = [...values].sort((a, b) => a - b);
      const middle = sorted.length >> 1;
      return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    };
    const cost = async (act) => {
      await task();
      return new Promise((resolve) => {
        let frameStart = 0;
        requestAnimationFrame(() => {
          frameStart = now();
        });
        const start = now();
        act();
        const script = now() - start;
        requestAnimationFrame(() => afterFrame((end) => resolve(script + end - frameStart)));
      });
    };
    const costs = async (make) => {
      const found = [];
      for (let n = 0; n < SAMPLES; n += 1) found.push(await cost(make(n)));
      return median(found);
    };
    const ready = () => !document.getElementById("chat")?.hidden && document.getElementById("items")?.lastElementChild;

    const probeEvents = async () => {
      const folder = document.getElementById("fpath").textContent;
      const hook = (event) => () => window.__kmr(event, folder);
      hook({ type: "shell.start", id: "probe", command: "make -j8" })();
      await frame();
      const shell = await costs((n) => hook({ type: "shell.output", id: "probe", text: `[${n}] cc -c src/unit_${n}.c\n` }));
      const note = await costs((n) => hook({ type: "notice", text: `Saved unit_${n}.o.` }));
      hook({ type: "turn.started" })();
      let answer = "The build";
      hook({ type: "delta", text: answer })();
      await frame();
      const delta = await costs((n) => {
        answer += ` went well, step ${n}.`;
        return hook({ type: "delta", text: answer });
      });
      return { shell_ms: shell, note_ms: note, delta_ms: delta };
    };

    const probeKeys = async () => {
      const q = document.getElementById("q");
      q.focus();
      const type = () => () => document.execCommand("insertText", false, "x");
      const empty = await costs(type);
      // The same length as ordinary words: what the text's length costs, apart from the word's.
      const typeAfter = async (value) => {
        q.value = value;
        q.setSelectionRange(value.length, value.length);
        q.dispatchEvent(new Event("input", { bubbles: true }));
        await frame();
        return costs(type);
      };
      const long = await typeAfter("a".repeat(LONG_WORD));
      const words = await typeAfter("lorem ipsum dolor sit amet ".repeat(LONG_WORD / 27 + 1).slice(0, LONG_WORD));
      return { key_empty_ms: empty, key_long_word_ms: long, key_long_text_ms: words };
    };

    const probe = settings.get("probe");
    const run = async () => {
      while (!ready()) await frame();
      await frame();
      await frame();
      tell("measured", probe === "keys" ? await probeKeys() : await probeEvents());
    };
    run().catch((error) => tell("measured", { error: String(error?.message ?? error) }));
  }
})
