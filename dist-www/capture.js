"use strict";

// The capture window: the frozen screen, on which the user drags out up to 8 regions one after another. The
// host crops and keeps each region; the page only tells it where they are and when the capture ends.
(() => {
  const MAX_SHOTS = 8;
  // A drag narrower or lower than this is a click, which takes the whole screen or ends the capture.
  const MIN_DRAG = 6;

  const TEXTS = {
    de: {
      start: "Bereich aufziehen, auch mehrere nacheinander. Klick nimmt den ganzen Bildschirm, Esc bricht ab.",
      one: " Bereich",
      many: " Bereiche",
      more: ". Weitere aufziehen oder Enter.",
      limit: "Höchstens 8 Bereiche. Enter übernimmt sie.",
      done: "Fertig",
    },
    en: {
      start: "Drag over the part you mean, several one after another. A click takes the whole screen, Esc cancels.",
      one: " part",
      many: " parts",
      more: ". Drag more or press Enter.",
      limit: "At most 8 parts. Enter takes them.",
      done: "Done",
    },
  };

  const background = document.getElementById("bg");
  const dim = document.getElementById("dim");
  const selection = document.getElementById("sel");
  const parts = document.getElementById("parts");
  const hint = document.getElementById("hint");
  const done = document.getElementById("done");

  // A dash or the end must follow "de": "de_DE" and "deu" are not German, "DE-ch" is.
  const language = /^de\b/i.test(navigator.language || "") ? "de" : "en";
  const texts = TEXTS[language];
  document.documentElement.lang = language;
  hint.textContent = texts.start;
  done.textContent = texts.done;

  // Outside the app there is no bridge: the page then only shows its texts.
  const bridge = window.__kestmorIpc;
  if (!bridge || typeof bridge.invoke !== "function") return;
  // A bridge that throws instead of rejecting fails the same way as one that rejects.
  const call = (command, args = {}) => new Promise((resolve) => resolve(bridge.invoke(command, args)));
  const ignore = () => {};

  let drag_start = null;
  let count = 0;
  let busy = false;

  const cancel = () => call("capture_cancel").catch(ignore);
  const finish_capture = () => call("capture_done").catch(ignore);

  function region_between(start, x, y) {
    return {
      left: Math.min(start.x, x),
      top: Math.min(start.y, y),
      width: Math.abs(x - start.x),
      height: Math.abs(y - start.y),
    };
  }

  function place(element, region) {
    element.style.left = `${region.left}px`;
    element.style.top = `${region.top}px`;
    element.style.width = `${region.width}px`;
    element.style.height = `${region.height}px`;
  }

  function add_part(region, number) {
    const part = document.createElement("div");
    part.className = "part";
    place(part, region);
    const badge = document.createElement("div");
    badge.className = "badge";
    badge.textContent = String(number);
    part.append(badge);
    parts.append(part);
  }

  function hint_for(shots) {
    if (shots >= MAX_SHOTS) return texts.limit;
    return `${shots}${shots === 1 ? texts.one : texts.many}${texts.more}`;
  }

  // Without a shot the frozen screen stays veiled, as at the start.
  function restore_veil() {
    if (count === 0) dim.hidden = false;
  }

  function finish() {
    if (busy) return;
    if (count > 0) {
      finish_capture();
      return;
    }
    busy = true;
    call("capture_finish", { x0: 0, y0: 0, x1: 1, y1: 1 }).then(finish_capture, cancel);
  }

  function take_region(region) {
    busy = true;
    const width = window.innerWidth;
    const height = window.innerHeight;
    const corners = {
      x0: region.left / width,
      y0: region.top / height,
      x1: (region.left + region.width) / width,
      y1: (region.top + region.height) / height,
    };
    call("capture_finish", corners).then(
      (shots) => {
        busy = false;
        if (typeof shots !== "number" || !Number.isFinite(shots)) {
          restore_veil();
          return;
        }
        if (shots > count) add_part(region, shots);
        count = shots;
        hint.textContent = hint_for(count);
        done.hidden = count <= 0;
      },
      () => {
        busy = false;
        restore_veil();
      },
    );
  }

  function end_region(x, y) {
    const region = region_between(drag_start, x, y);
    drag_start = null;
    selection.hidden = true;
    if (region.width < MIN_DRAG || region.height < MIN_DRAG) {
      restore_veil();
      finish();
      return;
    }
    // A finish that began during the drag holds the host's one request slot: the region is dropped.
    if (busy) return;
    take_region(region);
  }

  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || busy || done.contains(event.target)) return;
    // Keeps the browser from dragging the frozen screen's image or selecting anything.
    event.preventDefault();
    drag_start = { x: event.clientX, y: event.clientY };
    dim.hidden = true;
    place(selection, region_between(drag_start, drag_start.x, drag_start.y));
    selection.hidden = false;
  });
  window.addEventListener("mousemove", (event) => {
    if (drag_start) place(selection, region_between(drag_start, event.clientX, event.clientY));
  });
  window.addEventListener("mouseup", (event) => {
    if (drag_start) end_region(event.clientX, event.clientY);
  });
  done.addEventListener("click", (event) => {
    event.stopPropagation();
    finish();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      cancel();
    } else if (event.key === "Enter") {
      // A focused Done button would otherwise turn the same Enter into a second finish.
      event.preventDefault();
      finish();
    }
  });
  document.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    cancel();
  });

  call("capture_image").then((picture) => {
    background.src = picture;
  }, cancel);
})();
