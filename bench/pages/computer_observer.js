"use strict";
// Watches the Computer page, or the plain page it is compared with, for bench/computer_bench (modes "replay"
// and "stream"). The bench adds it as a user script that runs at the start of every document of the
// "computer" window, before the page's own script, and calls it with its settings:
//   {mode: "replay" | "stream", marker: <the text that the feed's end holds once all is there>,
//    longGapMs: <a gap between frames longer than this is counted as long (stream)>}
// It reports over the bench's benchControl handler:
//   armed     (stream) the page has drawn its feed after its start: the bench may start the stream
//   measured  a JSON object with the figures of the page's load (replay) or of the stream (stream)
// The page itself is not changed: the observer wraps the hook window.__kmr when the page sets it, reads the
// feed (#items), and counts animation frames.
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

  // Stream: armed once the feed shows anything after the page's start (the welcome panel, or the plain
  // page's lines); then from the first "delta" that reaches the hook to the frame after "turn.completed"
  // whose feed holds the marker at its end, with the longest gap between two animation frames meanwhile.
  const stream = { start: 0, last: 0, longestGap: 0, longGaps: 0, frames: 0, deltas: 0, ended: false };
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
          deltas: stream.deltas,
        }),
      );
      return;
    }
    requestAnimationFrame(tick);
  };
  const note = (event) => {
    const type = event?.type;
    if (type === "delta") {
      if (stream.deltas === 0) {
        stream.start = stream.last = now();
        requestAnimationFrame(tick);
      }
      stream.deltas += 1;
    } else if (type === "turn.completed" && stream.deltas > 0) {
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
})
