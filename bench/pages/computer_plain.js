// The plain page that bench/computer_bench compares the Computer page with, in the same window and with the
// same host: it starts as the Computer page does (the folders, the running agent's folder, its log), then
// appends each event's texts as text nodes, one line of the feed per event, in a plain scrolling column. A
// streamed answer is one text node that each "delta" sets to the whole text so far, and "message" ends.
"use strict";

(() => {
  const invoke = window.__kestmorIpc.invoke;
  const items = document.getElementById("items");
  const feed = document.getElementById("feed");
  let folder = null;
  let live = null;

  // The texts of an event: every string in it, at any depth, but its type, id and folder.
  const texts = (value, found = []) => {
    if (typeof value === "string") {
      found.push(value);
    } else if (Array.isArray(value)) {
      for (const item of value) texts(item, found);
    } else if (value && typeof value === "object") {
      for (const [key, item] of Object.entries(value)) {
        if (key !== "type" && key !== "id" && key !== "folder") texts(item, found);
      }
    }
    return found;
  };

  const line = (...parts) => {
    const element = document.createElement("div");
    element.append(...parts);
    items.append(element);
    return element;
  };

  const show = (event) => {
    if (event.type === "delta" || (event.type === "message" && live)) {
      if (!live) live = line("").firstChild;
      live.data = String(event.text);
      if (event.type === "message") live = null;
      return;
    }
    const found = texts(event);
    if (found.length > 0) line(found.join("\n"));
  };

  window.__kmr = (event, from) => {
    if (folder !== null && from === folder && event && typeof event === "object") {
      show(event);
      feed.scrollTop = feed.scrollHeight;
    }
  };

  const start = async () => {
    const state = await invoke("computer_state", { folder: null });
    const running = state.folders.find((entry) => entry.running === true);
    if (!running) throw new Error("no agent runs");
    await invoke("computer_start", { folder: running.path, restart: false });
    const log = (await invoke("computer_state", { folder: running.path })).log;
    folder = running.path;
    for (const event of log) show(event);
    feed.scrollTop = feed.scrollHeight;
  };
  start().catch((error) =>
    window.webkit.messageHandlers.benchControl.postMessage({ kind: "error", text: `the plain page failed: ${error}` }),
  );
})();
