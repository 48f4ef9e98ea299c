"use strict";

// The Computer page: the saved project folders, one open folder whose agent runs in the host, the agent's
// events as a conversation and the user's messages to it. One script in sections; it defines nothing global
// but the four hooks that the host calls (__kmr, __kmrDrag, __kmrDrop, __kmrShots).
(() => {
  // ==== Texts ====

  // The API keys of the service begin with this; the key field shows it as its placeholder.
  const KEY_PREFIX = "kmr_";

  const TEXTS = {
    en: {
      folders: "Folders",
      chats: "Conversations",
      addFolder: "Add folder (Ctrl+Shift+O)",
      newChat: "New conversation (Ctrl+N)",
      pickH: "Work with folders on your computer",
      pickP:
        "Pick a project folder. Kestmor reads files there, changes them, runs commands and uses everything the Kestmor CLI can do.",
      pickBtn: "Choose folder",
      starting: "Starting…",
      authH: "Connect your Kestmor account",
      authP: "Paste an API key. It stays on this computer.",
      keyPh: `${KEY_PREFIX}…`,
      connect: "Connect",
      makeKey: "Create an API key",
      lockedH: "Not open to your account yet",
      lockedP: "The Computer area is open to selected accounts first. Signed in as ",
      otherKey: "Use another key",
      nodeH: "Node.js is missing",
      nodeP: "The Computer area needs Node.js 20 or newer. Try again here after installing it.",
      nodeOldH: "Node.js is too old",
      nodeBtn: "Get Node.js",
      retry: "Try again",
      offline: "Kestmor is not reachable.",
      ph: "What should Kestmor do?  / for commands, @ for files, ! for terminal",
      phBusy: "Message for the next step (Ctrl+Enter: now, interrupts)",
      phShell: "Run a command in the folder, e.g. npm test",
      send: "Send",
      stop: "Stop",
      hint: "Enter to send · Shift+Enter new line",
      working: "Working…",
      preparing: "Preparing: ",
      approve: "Allow?",
      yes: "Yes",
      always: "Always this session",
      no: "No",
      why: "What instead? (optional)",
      allowed: "Allowed.",
      declined: "Declined.",
      answer: "Answer",
      answerPh: "Your answer…",
      question: "Question",
      stopped: "Stopped.",
      failed: "Did not finish.",
      ended: "The agent ended.",
      autoWarn: "Auto runs commands without asking. Only use it in folders you trust.",
      remove: "Remove",
      reveal: "Show in folder",
      queued: "for the next step",
      vaultLocked: "Vault",
      vaultOpen: "Vault open",
      vaultH: "Unlock the vault",
      vaultP:
        "Kestmor uses your logins and keys only via placeholders, the model never sees the values. The password stays on this computer.",
      vaultPh: "Vault password",
      unlock: "Unlock",
      cancel: "Cancel",
      rewindH: "Rewind",
      rewindP: "Go back to an earlier message. Files Kestmor changed since then are restored.",
      web: "Web",
      browser: "Browser",
      context: "Context ",
      term: "Terminal command (!)",
      goal: "Goal: ",
      goalPaused: " (paused)",
      attachAny: "Attach pictures or files",
      shot: "Screenshot",
      dropH: "Drop to add",
      dropP: "Folders: add · Files in the project: as @file · Pictures and text files: attach",
      copy: "Copy",
      copied: "Copied",
      edit: "Edit",
      editT: "Put the message back into the text field",
      file: "File",
      addedFolder: "Folder added: ",
      tooBig: " is too large to attach.",
      binary: " is not a text or picture file. Put it in the project folder so Kestmor can use it.",
      needFolder: "Open a folder first, then attach files.",
      maxImages: "At most 8 pictures.",
      cut: " (shortened)",
      feats: [
        ["Approvals", "Before every edit and command: Yes, Always or No."],
        ["Terminal", "Your own commands with ! or the terminal button."],
        ["Undo", "Undo, redo and rewind with files."],
        ["Goals", "/goal: keeps working until it is done."],
        ["Web, browser, vault", "Search, use pages, logins via placeholders."],
        ["Several folders", "Work in parallel, note when done."],
      ],
      modes: {
        scout: "Scout: read and plan only",
        forge: "Forge: asks before edits and commands",
        auto: "Auto: edits and runs without asking",
      },
      chips: ["Explain this project to me", "Find and fix bugs", "Write tests for the main parts", "/review", "/init"],
      menu: [
        ["/diff", "Show changes (git)"],
        ["/undo", "Undo last changes"],
        ["/redo", "Redo"],
        ["/rewind", "Rewind…"],
        ["-", ""],
        ["/review", "Review changes"],
        ["/compact", "Summarise conversation"],
        ["/export", "Save as Markdown"],
        ["/fork", "Fork a copy"],
        ["-", ""],
        ["/status", "Status and cost"],
        ["/mcp", "MCP servers"],
        ["/skills", "Skills"],
        ["/routines", "Routines"],
        ["/help", "All commands"],
        ["-", ""],
        ["restart", "Restart agent"],
        ["stopagent", "Stop the agent in this folder"],
      ],
    },
    de: {
      folders: "Ordner",
      chats: "Unterhaltungen",
      addFolder: "Ordner hinzufügen (Strg+Shift+O)",
      newChat: "Neue Unterhaltung (Strg+N)",
      pickH: "Mit Ordnern auf deinem Computer arbeiten",
      pickP:
        "Wähle einen Projektordner. Kestmor liest dort Dateien, ändert sie, führt Befehle aus und nutzt alles, was die Kestmor CLI kann.",
      pickBtn: "Ordner wählen",
      starting: "Startet …",
      authH: "Mit deinem Kestmor-Konto verbinden",
      authP: "Füge einen API-Schlüssel ein. Er bleibt auf diesem Computer.",
      keyPh: `${KEY_PREFIX}…`,
      connect: "Verbinden",
      makeKey: "API-Schlüssel erstellen",
      lockedH: "Für dein Konto noch nicht offen",
      lockedP: "Der Computer-Bereich ist zuerst nur für ausgewählte Konten offen. Angemeldet als ",
      otherKey: "Anderen Schlüssel verwenden",
      nodeH: "Node.js fehlt",
      nodeP: "Der Computer-Bereich braucht Node.js 20 oder neuer. Nach der Installation hier erneut versuchen.",
      nodeOldH: "Node.js ist zu alt",
      nodeBtn: "Node.js holen",
      retry: "Erneut versuchen",
      offline: "Kestmor ist nicht erreichbar.",
      ph: "Was soll Kestmor tun?  / für Befehle, @ für Dateien, ! für Terminal",
      phBusy: "Nachricht für den nächsten Schritt (Strg+Enter: sofort, unterbricht)",
      phShell: "Befehl im Ordner ausführen, z. B. npm test",
      send: "Senden",
      stop: "Stopp",
      hint: "Enter senden · Shift+Enter neue Zeile",
      working: "Arbeitet …",
      preparing: "Bereitet vor: ",
      approve: "Erlauben?",
      yes: "Ja",
      always: "Immer in dieser Sitzung",
      no: "Nein",
      why: "Was stattdessen? (optional)",
      allowed: "Erlaubt.",
      declined: "Abgelehnt.",
      answer: "Antworten",
      answerPh: "Deine Antwort …",
      question: "Frage",
      stopped: "Gestoppt.",
      failed: "Nicht fertig geworden.",
      ended: "Der Agent wurde beendet.",
      autoWarn: "Auto führt Befehle ohne Nachfrage aus. Nur in Ordnern verwenden, denen du vertraust.",
      remove: "Entfernen",
      reveal: "Im Ordner zeigen",
      queued: "für den nächsten Schritt",
      vaultLocked: "Tresor",
      vaultOpen: "Tresor offen",
      vaultH: "Tresor entsperren",
      vaultP:
        "Kestmor nutzt deine Logins und Schlüssel nur über Platzhalter, das Modell sieht die Werte nie. Das Passwort bleibt auf diesem Computer.",
      vaultPh: "Tresor-Passwort",
      unlock: "Entsperren",
      cancel: "Abbrechen",
      rewindH: "Zurückspulen",
      rewindP: "Zu einer früheren Nachricht zurück. Dateien, die Kestmor seitdem geändert hat, werden wiederhergestellt.",
      web: "Web",
      browser: "Browser",
      context: "Kontext ",
      term: "Terminal-Befehl (!)",
      goal: "Ziel: ",
      goalPaused: " (pausiert)",
      attachAny: "Bilder oder Dateien anhängen",
      shot: "Bildschirmfoto",
      dropH: "Zum Hinzufügen ablegen",
      dropP: "Ordner: hinzufügen · Dateien im Projekt: als @Datei · Bilder und Textdateien: anhängen",
      copy: "Kopieren",
      copied: "Kopiert",
      edit: "Bearbeiten",
      editT: "Die Nachricht zurück ins Textfeld holen",
      file: "Datei",
      addedFolder: "Ordner hinzugefügt: ",
      tooBig: " ist zu groß zum Anhängen.",
      binary: " ist keine Text- oder Bilddatei. Lege sie in den Projektordner, dann kann Kestmor sie nutzen.",
      needFolder: "Zuerst einen Ordner öffnen, dann Dateien anhängen.",
      maxImages: "Höchstens 8 Bilder.",
      cut: " (gekürzt)",
      feats: [
        ["Freigaben", "Vor jeder Änderung und jedem Befehl: Ja, Immer oder Nein."],
        ["Terminal", "Eigene Befehle mit ! oder dem Terminal-Knopf."],
        ["Rückgängig", "Undo, Redo und Zurückspulen mit Dateien."],
        ["Ziele", "/goal: arbeitet weiter, bis es fertig ist."],
        ["Web, Browser, Tresor", "Suchen, Seiten bedienen, Logins per Platzhalter."],
        ["Mehrere Ordner", "Parallel arbeiten, Hinweis wenn fertig."],
      ],
      modes: {
        scout: "Scout: nur lesen und planen",
        forge: "Forge: fragt vor Änderungen und Befehlen",
        auto: "Auto: ändert und führt aus ohne zu fragen",
      },
      chips: [
        "Erkläre mir dieses Projekt",
        "Finde und behebe Fehler",
        "Schreibe Tests für die wichtigsten Teile",
        "/review",
        "/init",
      ],
      menu: [
        ["/diff", "Änderungen ansehen (git)"],
        ["/undo", "Letzte Änderungen rückgängig"],
        ["/redo", "Wiederherstellen"],
        ["/rewind", "Zurückspulen …"],
        ["-", ""],
        ["/review", "Änderungen prüfen lassen"],
        ["/compact", "Unterhaltung zusammenfassen"],
        ["/export", "Als Markdown speichern"],
        ["/fork", "Kopie abzweigen"],
        ["-", ""],
        ["/status", "Status und Kosten"],
        ["/mcp", "MCP-Server"],
        ["/skills", "Skills"],
        ["/routines", "Routinen"],
        ["/help", "Alle Befehle"],
        ["-", ""],
        ["restart", "Agent neu starten"],
        ["stopagent", "Agent in diesem Ordner beenden"],
      ],
    },
  };

  // The texts that are chosen between two literals rather than kept in the catalogues.
  const INLINE = {
    thinking: ["Thinking: ", "Denken: "],
    costTitle: ["Cost of this session", "Kosten dieser Sitzung"],
    credit: ["Credit ", "Guthaben "],
    webTitle: ["Web search (small fee per search)", "Web-Suche (kleine Gebühr pro Suche)"],
    browserTitle: ["Kestmor uses a visible browser on this computer", "Kestmor bedient einen sichtbaren Browser auf diesem Computer"],
    untracked: ["New, not in git: ", "Neu, nicht in git: "],
    nothingToRewind: ["Nothing to rewind yet.", "Noch nichts zum Zurückspulen."],
    signal: ["Ended by a signal.", "Durch ein Signal beendet."],
    moreTitle: ["More", "Mehr"],
    modelTitle: ["Model", "Modell"],
    reasoningTitle: ["Reasoning effort", "Denkaufwand"],
    noVision: [
      "This model cannot see images: pick one with vision above.",
      "Dieses Modell sieht keine Bilder: oben ein Modell mit Bildern wählen.",
    ],
  };

  // A dash or the end must follow "de": "de_DE" and "deu" are not German, "DE-ch" is.
  let lang = /^de\b/i.test(navigator.language || "") ? "de" : "en";

  // The text of a catalogue key in the page's language (the feature grid, modes, chips and menu are lists
  // and objects). Texts with a value are composed by the caller: t("addedFolder") + name.
  const t = (key) => TEXTS[lang][key];
  // One of the texts chosen inline by the language: ti("credit").
  const ti = (key) => INLINE[key][lang === "de" ? 1 : 0];

  // ==== State, host calls, helpers ====

  // The page state. The composer section reads and changes it too.
  const S = {
    folders: [],
    folder: null,
    ready: null,
    busy: false,
    settings: {},
    sessions: [],
    current: null,
    commands: [],
    presets: new Map(),
    live: null,
    think: null,
    steps: new Map(),
    lastStep: null,
    shells: new Map(),
    cards: new Map(),
    answeredEarly: new Set(),
    finished: null,
    follow: true,
    sending: false,
    images: [],
    docs: [],
    shell: false,
    shellOnce: undefined,
    replay: false,
    pop: null,
    popSel: 0,
    fileTimer: null,
    vaultClose: undefined,
    vaultErr: undefined,
  };

  // Besides `S`, the composer section uses these: `t` and `ti` (texts), `lang`, `$`, `h`, `host`,
  // `sendToAgent`, `refreshFolders`, `openFolder`, `showPanel`, `showStoppedPanel`, `lastComponent`,
  // `openDialog`, `appendToFeed`, `feedNote`, `feedError`, `scrollFeed`, `setHint`, `fillQ` and the tolerant
  // readers `text`, `list` and `record`. The view calls the composer's `showSuggestions` with the path texts of
  // a "files" event (without the "@"), only while the word before the caret begins with "@"; `newChat`, the
  // global keys, the composer's fixed titles and the Web and Browser labels are handled by the frame.

  const $ = (id) => document.getElementById(id);

  // Builds an element: `props` are set as properties (`className`, `title`, `type`...), except `dataset`
  // (merged) and `on` (event name to listener). Children are elements or texts, which become text nodes;
  // null, undefined and false children are skipped. Nothing is ever parsed as markup.
  function h(tag, props, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(props || {})) {
      if (name === "dataset") Object.assign(element.dataset, value);
      else if (name === "on") for (const [event, listener] of Object.entries(value)) element.addEventListener(event, listener);
      else element[name] = value;
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      element.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return element;
  }

  const bridge = window.__kestmorIpc;
  // One command to the host; rejects with the error text, or "no ipc" without the bridge. A bridge that
  // throws instead of rejecting fails the same way.
  function host(cmd, args) {
    if (!bridge || typeof bridge.invoke !== "function") return Promise.reject("no ipc");
    return new Promise((resolve) => resolve(bridge.invoke(cmd, args))).catch((error) => {
      throw error instanceof Error ? error.message : String(error);
    });
  }

  // One message to the open folder's agent.
  function sendToAgent(msg) {
    if (!S.folder) return Promise.reject("no folder");
    return host("computer_send", { folder: S.folder, msg });
  }

  const ignore = () => {};

  // The last non-empty part of a path between "/" or "\" separators; a text without one stands for itself.
  function lastComponent(path) {
    const text = String(path ?? "");
    const parts = text.split(/[/\\]/).filter((part) => part !== "");
    return parts.length ? parts[parts.length - 1] : text;
  }

  // ==== Panels, folders, conversations, dialogs, keys ====

  const TITLE = "Kestmor Computer";

  // Tolerant readers for the members of host answers and agent events: a missing or wrongly typed member
  // counts as empty.
  const text = (value) => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
  const list = (value) => (Array.isArray(value) ? value : []);
  const record = (value) => (value && typeof value === "object" && !Array.isArray(value) ? value : {});
  // Preset name to description, from an event's object of them.
  const presetTable = (value) => new Map(Object.entries(record(value)));

  // The product mark, copied from the sidebar's brand row.
  const logo = () => {
    const mark = $("logo").cloneNode(true);
    mark.removeAttribute("id");
    return mark;
  };

  // The texts of the frame and of the composer's fixed labels; what the feed shows keeps its language.
  function applyTexts() {
    document.documentElement.lang = lang;
    $("hFolders").textContent = t("folders");
    $("hChats").textContent = t("chats");
    $("addFolder").title = t("addFolder");
    $("newChat").title = t("newChat");
    $("fpath").title = t("reveal");
    $("attach").title = t("attachAny");
    $("shot").title = t("shot");
    $("term").title = t("term");
    $("stop").textContent = t("stop");
    $("dropH").textContent = t("dropH");
    $("dropP").textContent = t("dropP");
    $("web").textContent = t("web");
    $("web").title = ti("webTitle");
    $("browser").textContent = t("browser");
    $("browser").title = ti("browserTitle");
    $("more").title = ti("moreTitle");
    $("model").title = ti("modelTitle");
    $("reasoning").title = ti("reasoningTitle");
  }

  function setLanguage(german) {
    const wanted = german ? "de" : "en";
    if (wanted === lang) return;
    lang = wanted;
    applyTexts();
    drawChats();
    applyComposer();
    applySettings();
  }

  // The header shows only while a folder is open and its agent is ready.
  const updateHead = () => {
    $("head").hidden = !(S.folder && S.ready);
  };

  function showPanel(heading, message, bodyElement) {
    $("panelNote").textContent = "";
    $("emptyH").textContent = text(heading);
    $("emptyP").textContent = text(message);
    $("emptyBody").replaceChildren(...(bodyElement ? [bodyElement] : []));
    $("empty").hidden = false;
    $("chat").hidden = true;
    updateHead();
  }

  function showChat() {
    $("empty").hidden = true;
    $("chat").hidden = false;
    updateHead();
  }

  const featureGrid = () =>
    h(
      "div",
      { className: "feats" },
      t("feats").map(([title, line]) => h("div", { className: "feat" }, h("b", {}, title), h("span", {}, line))),
    );

  const button = (label, onClick, className = "btn") =>
    h("button", { type: "button", className, on: { click: onClick } }, label);

  function showPickPanel() {
    const body = h("div", { className: "panelBody" }, button(t("pickBtn"), addFolder, "btn primary"), featureGrid());
    showPanel(t("pickH"), t("pickP"), body);
  }

  // Focuses an element a moment later (after the panel or dialog is drawn), never during a replay.
  const focusSoon = (element) => {
    if (!S.replay) setTimeout(() => element.focus(), 30);
  };

  // The key form. The key goes only to the agent; the field is emptied as it is sent.
  function showKeyPanel(message) {
    const field = h("input", { type: "password", className: "field", placeholder: t("keyPh"), autocomplete: "off" });
    const connect = () => {
      const key = field.value.trim();
      field.value = "";
      if (key !== "") sendToAgent({ type: "login", key }).catch(ignore);
    };
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && !event.isComposing) {
        event.preventDefault();
        connect();
      }
    });
    const body = h(
      "div",
      { className: "panelBody" },
      h("div", { className: "keyform" }, field, button(t("connect"), connect, "btn primary")),
      button(t("makeKey"), () => host("computer_open", { what: "keys" }).catch(ignore), "link"),
    );
    showPanel(t("authH"), message, body);
    focusSoon(field);
  }

  function showLockedPanel(email) {
    const other = button(t("otherKey"), () => showKeyPanel(t("authP")), "link");
    showPanel(t("lockedH"), t("lockedP") + text(email) + ".", other);
  }

  // The exit code when it is not 0, or that a signal ended the agent (no code); the end of its error
  // output whenever there is one, which says why ("heap out of memory").
  function showEndedPanel(code, stderr) {
    const failed = typeof code === "number" && code !== 0;
    const tail = text(stderr);
    const body = h(
      "div",
      { className: "panelBody" },
      tail !== "" ? h("pre", { className: "stderr" }, tail) : null,
      button(t("retry"), () => openFolder(S.folder, true), "btn primary"),
    );
    showPanel(t("ended"), failed ? `Code ${code}` : code === null ? ti("signal") : "", body);
  }

  // After the menu's "stop" has ended the open folder's agent.
  function showStoppedPanel() {
    showPanel(lastComponent(S.folder), t("ended"));
  }

  function showStartFailure(path, error) {
    const reason = text(error);
    if (reason === "node-missing" || reason === "node-old") {
      const body = h(
        "div",
        { className: "btns" },
        button(t("nodeBtn"), () => host("computer_open", { what: "node" }).catch(ignore), "btn primary"),
        button(t("retry"), () => openFolder(path, false)),
      );
      showPanel(reason === "node-old" ? t("nodeOldH") : t("nodeH"), t("nodeP"), body);
    } else {
      showPanel(lastComponent(path), reason);
    }
  }

  function folderRow(entry) {
    const folder = record(entry);
    const path = text(folder.path);
    const state = folder.waiting ? "waiting" : folder.busy ? "busy" : folder.running ? "running" : "";
    const remove = h(
      "button",
      { type: "button", className: "x", title: t("remove"), tabIndex: -1 },
      "\u2715",
    );
    remove.addEventListener("click", (event) => {
      event.stopPropagation();
      removeFolder(path);
    });
    const row = h(
      "div",
      { className: path === S.folder ? "row on" : "row", title: path, tabIndex: 0, dataset: { path } },
      h("span", { className: `dot ${state}`.trim() }),
      h("span", { className: "name" }, lastComponent(path)),
      remove,
    );
    row.setAttribute("role", "button");
    row.addEventListener("click", () => openFolder(path, false));
    row.addEventListener("keydown", (event) => {
      if (event.target === row && (event.key === "Enter" || event.key === " ")) {
        event.preventDefault();
        openFolder(path, false);
      }
    });
    return row;
  }

  function drawFolders() {
    $("folders").replaceChildren(...S.folders.map(folderRow));
  }

  function takeFolders(answer) {
    S.folders = list(record(answer).folders);
    drawFolders();
  }

  function refreshFolders() {
    return host("computer_state", { folder: null }).then(takeFolders, ignore);
  }

  async function removeFolder(path) {
    try {
      await host("computer_remove_folder", { folder: path });
      if (S.folder === path) closeFolder();
    } catch {
      // The list drawn anew below shows whether the folder is still there.
    }
    await refreshFolders();
  }

  function closeFolder() {
    S.folder = null;
    S.ready = null;
    S.busy = false;
    clearView();
    drawChats();
    showPickPanel();
  }

  // Two-digit day and month in the page's language, empty for a missing or invalid date.
  function shortDate(value) {
    if (typeof value !== "string" && typeof value !== "number") return "";
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return "";
    return date.toLocaleDateString(lang === "de" ? "de-DE" : "en-GB", { day: "2-digit", month: "2-digit" });
  }

  function chatRow(entry) {
    const session = record(entry);
    const row = h(
      "div",
      { className: session.id !== undefined && session.id === S.current ? "row on" : "row", tabIndex: 0 },
      h("span", { className: "name" }, text(session.title) || "…"),
      h("span", { className: "date" }, shortDate(session.updated_at)),
    );
    row.setAttribute("role", "button");
    const resume = () => {
      if (!S.busy) sendToAgent({ type: "resume", id: session.id }).catch(feedError);
    };
    row.addEventListener("click", resume);
    row.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        resume();
      }
    });
    return row;
  }

  function drawChats() {
    const shown = Boolean(S.ready);
    $("hChatsRow").hidden = !shown;
    $("chats").hidden = !shown;
    $("chats").replaceChildren(...(shown ? S.sessions.map(chatRow) : []));
  }

  async function addFolder() {
    let path;
    try {
      path = await host("computer_add_folder");
    } catch (error) {
      showPanel(t("pickH"), text(error));
      return;
    }
    if (typeof path !== "string" || path === "") return;
    await refreshFolders();
    await openFolder(path, false);
  }

  // Event types that decide what the folder shows: the panel of "started", "auth.needed", "locked" and
  // "exit", or the conversation of "ready".
  const STATE_EVENTS = new Set(["started", "ready", "auth.needed", "locked", "exit"]);

  // Replays a folder's log through the event handler; one broken entry does not stop the others. The view
  // is built anew from the log, never on top of what an earlier replay showed. What needs the layout
  // (output boxes scrolled to their ends, the text area's height) waits for the replay's end and is done
  // once there: done per event, it would lay the growing feed out again each time.
  function replayLog(folder, log) {
    const composer = composerLook();
    const events = list(log);
    S.ready = null;
    S.busy = false;
    clearView();
    S.replay = true;
    try {
      for (const event of events) handleEventSafely(event, folder);
    } finally {
      S.replay = false;
      afterReplay(composer);
    }
    const decided = events.some((event) => STATE_EVENTS.has(record(event).type));
    if (!decided && S.folder === folder) rebuildReady();
  }

  // A log whose beginning was trimmed away holds neither "started" nor "ready", yet its agent runs and has
  // been ready (it wrote the rest): the conversation shows what the log still holds, with the settings and
  // lists that later events brought.
  function rebuildReady() {
    S.ready = { type: "ready" };
    S.current = null;
    drawChats();
    applyComposer();
    applySettings();
    showChat();
  }

  async function openFolder(path, restart) {
    if (typeof path !== "string" || path === "") return;
    if (path !== S.folder || restart) {
      S.folder = path;
      S.ready = null;
      S.busy = false;
      S.settings = {};
      clearView();
      drawChats();
      showPanel(lastComponent(path), t("starting"));
    }
    drawFolders();
    $("fname").textContent = lastComponent(path);
    $("fpath").textContent = path;

    let started;
    try {
      started = await host("computer_start", { folder: path, restart: Boolean(restart) });
    } catch (error) {
      if (S.folder === path) showStartFailure(path, error);
      return;
    }
    if (started !== false) {
      await refreshFolders();
      return;
    }
    let state;
    try {
      state = await host("computer_state", { folder: path });
    } catch (error) {
      if (S.folder === path) showStartFailure(path, error);
      return;
    }
    // Another folder may have been opened while the log was on its way.
    if (S.folder !== path) return;
    takeFolders(state);
    replayLog(path, record(state).log);
    scrollFeed();
    if (S.ready) sendToAgent({ type: "commands" }).catch(ignore);
  }

  // A dialog over the page: a click on the veil outside the box or Escape inside closes it, and closing gives
  // the text area the focus. Returns the function that closes it.
  function openDialog(box) {
    box.classList.add("dialog");
    box.tabIndex = -1;
    const veil = h("div", { className: "veil" }, box);
    let open = true;
    const close = () => {
      if (!open) return;
      open = false;
      veil.remove();
      $("q").focus();
    };
    veil.addEventListener("click", (event) => {
      if (event.target === veil) close();
    });
    veil.addEventListener("keydown", (event) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close();
      }
    });
    document.body.append(veil);
    box.focus();
    return close;
  }

  const TEXT_INPUT_TYPES = new Set(["text", "search", "password", "email", "url", "tel", "number"]);

  function isTextField(element) {
    if (!(element instanceof Element)) return false;
    if (element.isContentEditable || element.tagName === "TEXTAREA") return true;
    return element.tagName === "INPUT" && TEXT_INPUT_TYPES.has(element.type);
  }

  function onGlobalKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    const idle = Boolean(S.ready) && !S.busy;
    if (key === "n" && !event.shiftKey) {
      event.preventDefault();
      if (idle) sendToAgent({ type: "reset" }).catch(feedError);
    } else if (key === "z" && event.shiftKey) {
      // In a text field it is the field's own redo.
      if (!idle || isTextField(event.target)) return;
      event.preventDefault();
      sendToAgent({ type: "command", text: "/undo" }).catch(feedError);
    } else if (key === "o" && event.shiftKey) {
      event.preventDefault();
      addFolder();
    }
  }

  // ==== Conversation view ====

  const REASONING_KEEP = 4000;
  const TOOL_OUTPUT_KEEP = 6000;
  const SHELL_OUTPUT_KEEP = 20000;
  const NEAR_BOTTOM = 80;

  // The welcome panel while it is shown; the next message, info or shell command removes it.
  let welcome = null;

  // The last `count` characters of a text, never splitting a surrogate pair.
  function lastChars(value, count) {
    if (value.length <= count) return value;
    let index = value.length;
    for (let taken = 0; taken < count && index > 0; taken += 1) {
      const low = value.charCodeAt(index - 1);
      const pair = low >= 0xdc00 && low <= 0xdfff && index >= 2 && (value.charCodeAt(index - 2) & 0xfc00) === 0xd800;
      index -= pair ? 2 : 1;
    }
    return value.slice(index);
  }

  const feed = () => $("feed");
  const nearBottom = () => {
    const box = feed();
    return box.scrollHeight - box.scrollTop - box.clientHeight <= NEAR_BOTTOM;
  };

  // Whether the feed follows its end is decided when it scrolls, not per event: reading the layout for each
  // event would lay the whole feed out again each time. `autoTop` is where the page last scrolled it to; a
  // scroll event at or below it is the page's own (the feed may have grown since), one above it the reader's.
  let autoTop = Infinity;

  function onFeedScroll() {
    S.follow = feed().scrollTop >= autoTop - 2 || nearBottom();
    if (!S.follow) autoTop = Infinity;
  }

  function scrollFeed() {
    const box = feed();
    box.scrollTop = box.scrollHeight;
    autoTop = box.scrollTop;
    S.follow = true;
  }

  // ---- Work for the next frame

  // What arrives within one frame is drawn once, at the frame: streamed output and reasoning are written
  // into their boxes and those boxes scrolled to their ends, with one layout for all of it. Keyed by what
  // they change, so that a later change of the same thing replaces an earlier one.
  const frameWork = new Map();
  const frameEnds = new Set();
  let frameQueued = false;

  function queueFrame() {
    if (frameQueued) return;
    frameQueued = true;
    requestAnimationFrame(runFrame);
  }

  function inNextFrame(key, work) {
    frameWork.set(key, work);
    queueFrame();
  }

  // Runs the work of the frame; a replay's end runs it at once. The boxes that the work changed are scrolled
  // in the same run.
  function runFrame() {
    const works = [...frameWork.values()];
    frameWork.clear();
    for (const work of works) work();
    const ends = [...frameEnds];
    frameEnds.clear();
    for (const element of ends) if (element.isConnected) element.scrollTop = element.scrollHeight;
    frameQueued = false;
  }

  // The feed follows its end whenever its content or its box changes size while the reader is at the
  // bottom: once a frame, after the frame's layout, whatever changed it (appended items, grown output, items
  // far up that are laid out anew, a taller composer).
  function followFeedEnd() {
    const follow = new ResizeObserver(() => {
      if (S.follow && !S.replay) scrollFeed();
    });
    follow.observe($("items"));
    follow.observe(feed());
  }

  // Boxes that a replay has changed and that show their end, and whether the text area is to be fitted.
  const afterReplayWork = { ends: new Set(), fit: false };

  // Scrolls a box to its end: at the next frame, or once a replay is over.
  function scrollToEnd(element) {
    if (S.replay) {
      afterReplayWork.ends.add(element);
      return;
    }
    frameEnds.add(element);
    queueFrame();
  }

  // What the text area's fitted height depends on, besides its text, which a replay does not change.
  const composerLook = () => `${$("q").placeholder}\n${$("box").className}`;

  // Fits the text area if the replay changed how it looks, then scrolls the boxes that the replay changed
  // to their ends, with one layout for all of them: a scroll does not change the layout.
  function afterReplay(composerBefore) {
    runFrame();
    const { ends, fit } = afterReplayWork;
    afterReplayWork.ends = new Set();
    afterReplayWork.fit = false;
    if (fit && composerLook() !== composerBefore) fitTextArea();
    for (const element of ends) if (element.isConnected) element.scrollTop = element.scrollHeight;
  }

  // Items this far from the feed's end are laid out and drawn only once scrolled near (marked "far"), so
  // that a long feed costs no more per event than a short one; the newest ones always are, so that the feed's
  // bottom is where its scroll height says. Reasoning boxes always are: a replay scrolls each to its end.
  const LAID_OUT_ITEMS = 40;

  // Adds an element to the feed, which follows it when the reader is at the bottom.
  function appendToFeed(element) {
    $("items").append(element);
    let far = element;
    for (let step = 0; far && step < LAID_OUT_ITEMS; step += 1) far = far.previousElementSibling;
    if (far && !far.classList.contains("think")) far.dataset.far = "";
    return element;
  }

  const feedNote = (message) => appendToFeed(h("div", { className: "note" }, message));
  const feedError = (message) => appendToFeed(h("div", { className: "err" }, text(message) || String(message)));

  const setHint = (message) => {
    $("hint").textContent = message;
  };

  const focusQ = () => {
    if (!S.replay) $("q").focus();
  };

  // Puts a text into the text area as if typed, so the composer resizes it and updates its suggestions.
  function fillQ(value) {
    const q = $("q");
    q.value = value;
    q.dispatchEvent(new Event("input", { bubbles: true }));
    q.focus();
  }

  // A button that copies `value()` and says so for a moment; without clipboard access it does nothing.
  function copyButton(value) {
    const copy = h("button", { type: "button", className: "act" }, t("copy"));
    const idle = t("copy");
    const done = t("copied");
    copy.addEventListener("click", () => {
      if (!navigator.clipboard) return;
      navigator.clipboard.writeText(value()).then(() => {
        copy.textContent = done;
        setTimeout(() => {
          copy.textContent = idle;
        }, 1400);
      }, ignore);
    });
    return copy;
  }

  // -- Markdown: a small line-based subset, built as elements; text is never parsed as markup.

  const FENCE = /^\s*```/;
  const HEADING = /^(#{1,3})\s+(.*)$/;
  const ITEM = /^\s*([-*]|\d+\.)\s+(.*)$/;
  const INLINE_MARK = /`([^`\n]+)`|\*\*([^\n]+?)\*\*|_([^_\n]+)_/g;

  function inline(line) {
    const parts = [];
    let at = 0;
    for (const match of line.matchAll(INLINE_MARK)) {
      if (match.index > at) parts.push(line.slice(at, match.index));
      if (match[1] !== undefined) parts.push(h("code", {}, match[1]));
      else if (match[2] !== undefined) parts.push(h("strong", {}, match[2]));
      else parts.push(h("em", {}, match[3]));
      at = match.index + match[0].length;
    }
    if (at < line.length) parts.push(line.slice(at));
    return parts;
  }

  function codeBlock(code) {
    return h("div", { className: "code" }, h("pre", {}, h("code", {}, code)), copyButton(() => code));
  }

  // The blocks of a Markdown text, each with the offset (from `base`) of the line it starts on. A block that
  // starts on a line begins from a clean state, which lets a growing message be parsed again from its last
  // block only.
  function markdownBlocks(source, base = 0) {
    const blocks = [];
    const lines = source.split("\n");
    let offset = base;
    let paragraph = null;
    let items = null;
    for (let i = 0; i < lines.length; i += 1) {
      const line = lines[i];
      const start = offset;
      offset += line.length + 1;
      if (FENCE.test(line)) {
        paragraph = items = null;
        const code = [];
        for (i += 1; i < lines.length && !FENCE.test(lines[i]); i += 1) {
          code.push(lines[i]);
          offset += lines[i].length + 1;
        }
        if (i < lines.length) offset += lines[i].length + 1;
        blocks.push({ start, node: codeBlock(code.join("\n")) });
        continue;
      }
      if (line.trim() === "") {
        paragraph = items = null;
        continue;
      }
      const heading = HEADING.exec(line);
      if (heading) {
        paragraph = items = null;
        blocks.push({ start, node: h(`h${heading[1].length}`, {}, inline(heading[2])) });
        continue;
      }
      const item = ITEM.exec(line);
      if (item) {
        paragraph = null;
        if (!items) {
          items = h(/^\d/.test(item[1]) ? "ol" : "ul", {});
          blocks.push({ start, node: items });
        }
        items.append(h("li", {}, inline(item[2])));
        continue;
      }
      items = null;
      if (paragraph) {
        paragraph.append("\n", ...inline(line));
      } else {
        paragraph = h("p", {}, inline(line));
        blocks.push({ start, node: paragraph });
      }
    }
    return blocks;
  }

  // The blocks of a view sit in chunks of this many: a change at the end of a long message then lays out
  // its last chunk, not every block of the message.
  const BLOCKS_PER_CHUNK = 32;

  // A Markdown view that can grow: a text that extends the one shown keeps every block but the last and
  // parses again from the start of that block. Block n sits in chunk n / BLOCKS_PER_CHUNK.
  function markdownView(className = "md") {
    const root = h("div", { className });
    let shown = "";
    const blocks = [];
    return {
      root,
      render(source) {
        if (source === shown) return;
        let keep = 0;
        let from = 0;
        if (blocks.length > 1 && source.startsWith(shown)) {
          keep = blocks.length - 1;
          from = blocks[keep].start;
        }
        for (const block of blocks.splice(keep)) block.node.remove();
        while (root.lastChild && !root.lastChild.firstChild) root.lastChild.remove();
        for (const block of markdownBlocks(source.slice(from), from)) {
          if (blocks.length % BLOCKS_PER_CHUNK === 0) root.append(h("div", { className: "chunk" }));
          root.lastChild.append(block.node);
          blocks.push(block);
        }
        shown = source;
      },
    };
  }

  function markdown(source, className) {
    const view = markdownView(className);
    view.render(source);
    return view.root;
  }

  // -- Messages

  // The attached-file blocks that the composer writes into a prompt, in either language.
  const FILE_BLOCK = /\[(?:Datei|File): ([^\n]*?)\]\n~~~~\n([\s\S]*?)\n~~~~(?:\n+|$)/g;

  function userMessage(message, { images = 0, queued = false } = {}) {
    const names = [];
    const rest = message.replace(FILE_BLOCK, (_block, name) => {
      names.push(name);
      return "";
    });
    const suffix = images ? `  🖼×${images}` : "";
    const bubble = h(
      "div",
      { className: "bubble" },
      names.map((name) => h("span", { className: "doc" }, `📄 ${name}`)),
      names.length ? h("br", {}) : null,
      rest + suffix,
    );
    if (queued) bubble.title = t("queued");
    const edit = h("button", { type: "button", className: "act", title: t("editT") }, t("edit"));
    edit.addEventListener("click", () => fillQ(rest));
    return h(
      "div",
      { className: queued ? "msg user queued" : "msg user" },
      bubble,
      h("div", { className: "acts" }, edit, copyButton(() => rest)),
    );
  }

  function assistantMessage() {
    const view = markdownView();
    const element = h("div", { className: "msg bot" }, view.root);
    return { element, view, text: "" };
  }

  const addCopy = (message) =>
    message.element.append(h("div", { className: "acts" }, copyButton(() => message.text)));

  // A streamed message is drawn at most once a frame: deltas carry the whole text so far, so only the newest
  // one matters. Any other event draws it first, so that the feed keeps the order of the events.
  let undrawn = null;

  function drawLive() {
    const message = undrawn;
    undrawn = null;
    if (message) message.view.render(message.text);
  }

  function endLive() {
    drawLive();
    S.live = null;
    S.think = null;
  }

  function removeWelcome() {
    welcome?.remove();
    welcome = null;
  }

  function showWelcome() {
    removeWelcome();
    const modes = t("modes");
    const mode = text(S.settings.mode);
    const chips = t("chips").map((chip) => button(chip, () => fillQ(chip), "chip"));
    welcome = appendToFeed(
      h(
        "div",
        { className: "welcome" },
        logo(),
        h("h3", {}, lastComponent(S.folder)),
        h("p", {}, Object.hasOwn(modes, mode) ? modes[mode] : modes.forge),
        h("div", { className: "chips" }, chips),
        featureGrid(),
      ),
    );
  }

  function clearView() {
    undrawn = null;
    $("items").replaceChildren();
    welcome = null;
    S.live = null;
    S.think = null;
    S.steps = new Map();
    S.lastStep = null;
    S.shells = new Map();
    S.cards = new Map();
    S.answeredEarly = new Set();
    S.finished = null;
    $("todo").hidden = true;
  }

  // -- Diffs, steps, cards

  function diffView(source) {
    const lines = text(source).split("\n");
    return h(
      "div",
      { className: "diff" },
      lines.map((line) => {
        const kind =
          line.startsWith("diff --git") || line.startsWith("+++") || line.startsWith("---")
            ? "head"
            : line.startsWith("+")
              ? "add"
              : line.startsWith("-")
                ? "del"
                : line.startsWith("@@")
                  ? "hunk"
                  : "";
        return h("div", kind ? { className: kind } : {}, line === "" ? " " : line);
      }),
    );
  }

  const hasHunk = (detail) => detail.startsWith("@@") || detail.includes("\n@@");

  function makeStep(label, kind) {
    const summary = h("span", { className: "sum" });
    const body = h("div", { className: "body", hidden: true });
    const top = h(
      "button",
      { type: "button", className: "top" },
      h("span", { className: "dot" }),
      h("span", { className: "label" }, label),
      summary,
    );
    const element = h("div", { className: kind === "shell" ? "step run shell" : "step run" }, top, body);
    const step = { element, body, summary, output: null, text: "", pending: [], running: true };
    top.addEventListener("click", () => {
      body.hidden = !body.hidden;
    });
    return step;
  }

  // Adds streamed output to a running step, keeping its last `keep` characters. The chunks that arrive within
  // a frame are written at the frame, at once; output that comes after the step has finished is dropped.
  function streamOutput(step, chunk, keep) {
    if (!step.running) return;
    step.pending.push(chunk);
    inNextFrame(step, () => writeOutput(step, keep));
  }

  function writeOutput(step, keep) {
    if (!step.running || step.pending.length === 0) return;
    step.text = lastChars(step.text + step.pending.join(""), keep);
    step.pending = [];
    if (!step.output) {
      step.output = h("pre", { className: "out" });
      step.body.append(step.output);
    }
    step.output.textContent = step.text;
    scrollToEnd(step.output);
  }

  function finishStep(step, event, open) {
    frameWork.delete(step);
    step.pending = [];
    step.running = false;
    step.element.classList.remove("run");
    step.element.classList.add(event.ok === true ? "ok" : "bad");
    step.summary.textContent = text(event.summary);
    step.body.replaceChildren();
    step.output = null;
    step.text = "";
    const detail = text(event.detail);
    if (hasHunk(detail)) step.body.append(diffView(detail));
    const output = text(event.output);
    if (output !== "") step.body.append(h("pre", { className: "out" }, output));
    step.body.hidden = !open;
  }

  // The key under which an event's `id` is kept: the tables are Maps, so that an id named like a member of
  // every object ("constructor", "__proto__") is an id like any other. Null without an id.
  const idKey = (id) => (id === undefined || id === null ? null : String(id));

  function keepCard(id, card) {
    if (idKey(id) !== null) S.cards.set(idKey(id), card);
  }

  function approvalCard(event) {
    const yesNo = event.yes_no === true;
    const card = { element: null, choice: null, done: false };
    const feedback = yesNo ? null : h("input", { type: "text", className: "field", placeholder: t("why") });
    const choose = (decision) => {
      card.choice = decision === "no" ? "declined" : "allowed";
      const message = { type: "approval", id: event.id, decision, feedback: decision === "no" ? feedback?.value ?? "" : "" };
      sendToAgent(message).catch(feedError);
    };
    const yes = button(t("yes"), () => choose("yes"), "btn primary");
    const detail = text(event.detail);
    card.element = h(
      "div",
      { className: "card" },
      h("h4", {}, t("approve")),
      h("div", { className: "title" }, text(event.title)),
      detail === "" ? null : event.diff === true ? diffView(detail) : h("pre", { className: "plain" }, detail),
      h(
        "div",
        { className: "btns" },
        yes,
        yesNo ? null : button(t("always"), () => choose("always")),
        button(t("no"), () => choose("no")),
      ),
      feedback,
    );
    feedback?.addEventListener("keydown", (key) => {
      if (key.key === "Enter" && !key.isComposing) {
        key.preventDefault();
        choose("no");
      }
    });
    keepCard(event.id, card);
    appendToFeed(card.element);
    if (!finishIfAnswered(event.id, card)) focusCard(yes);
  }

  function questionCard(event) {
    const card = { element: null, choice: null, done: false };
    const reply = (answer) => sendToAgent({ type: "answer", id: event.id, text: answer }).catch(feedError);
    const field = h("input", { type: "text", className: "field", placeholder: t("answerPh") });
    const submit = () => {
      const answer = field.value.trim();
      if (answer !== "") reply(answer);
    };
    field.addEventListener("keydown", (key) => {
      if (key.key === "Enter" && !key.isComposing) {
        key.preventDefault();
        submit();
      }
    });
    const options = list(event.options).map(text).filter((option) => option !== "");
    card.element = h(
      "div",
      { className: "card" },
      h("h4", {}, t("question")),
      markdown(text(event.question)),
      options.length ? h("div", { className: "btns" }, options.map((option) => button(option, () => reply(option)))) : null,
      h("div", { className: "ans" }, field, button(t("answer"), submit, "btn primary")),
    );
    keepCard(event.id, card);
    appendToFeed(card.element);
    if (!finishIfAnswered(event.id, card)) focusCard(field);
  }

  // A card takes the focus only while the user is not writing in the composer, where the next Enter was
  // meant for the message and would answer the card instead; Shift+Tab from the composer reaches it.
  const COMPOSER_IN_USE_MS = 1000;
  let lastComposerKey = -Infinity;

  function composerInUse() {
    const q = $("q");
    return document.activeElement === q && (q.value !== "" || performance.now() - lastComposerKey < COMPOSER_IN_USE_MS);
  }

  function focusCard(element) {
    if (!S.replay && !composerInUse()) element.focus();
  }

  function finishCard(card) {
    card.done = true;
    card.element.classList.add("done");
    for (const part of card.element.querySelectorAll(".btns, .field, .ans")) part.remove();
  }

  // A card whose "answered" came before it is shown finished.
  function finishIfAnswered(id, card) {
    if (!S.answeredEarly.delete(idKey(id))) return false;
    finishCard(card);
    return true;
  }

  function answered(event) {
    const key = idKey(event.id);
    const card = S.cards.get(key);
    if (card && !card.done) {
      finishCard(card);
      if (card.choice) feedNote(t(card.choice));
    } else if (!card && key !== null) {
      S.answeredEarly.add(key);
    }
    focusQ();
  }

  function rewindDialog(items) {
    const box = h("div", {}, h("h3", {}, t("rewindH")), h("p", {}, t("rewindP")));
    let close = ignore;
    for (const entry of items) {
      const item = record(entry);
      const whole = text(item.text);
      const choice = h("button", { type: "button", className: "item", title: whole }, whole.split("\n")[0]);
      choice.addEventListener("click", () => {
        sendToAgent({ type: "rewind", index: item.index }).catch(feedError);
        close();
      });
      box.append(choice);
    }
    close = openDialog(box);
  }

  function drawTodo(items) {
    const todo = $("todo");
    const marks = { done: ["✓ ", "done"], active: ["› ", "active"] };
    todo.replaceChildren(
      ...items.map((entry) => {
        const item = record(entry);
        const [mark, className] = marks[item.state] && Object.hasOwn(marks, item.state) ? marks[item.state] : ["○ ", "open"];
        return h("div", { className }, mark + text(item.text));
      }),
    );
    todo.hidden = items.length === 0;
  }

  function infoBox(kind, ...children) {
    return h("div", { className: kind === "btw" ? "info btw" : "info" }, children);
  }

  // A mention is a path; no longer one is looked up, so the word before the caret is read back this far at
  // most, and typing after a long run without spaces (JSON, base64) costs what it costs after a short word.
  const MAX_MENTION_CHARS = 4096;

  // The word before the caret in the text area, back to the previous white space; empty when it is longer
  // than any mention.
  function wordBeforeCaret() {
    const q = $("q");
    const caret = q.selectionStart ?? q.value.length;
    const from = Math.max(0, caret - MAX_MENTION_CHARS - 1);
    const before = q.value.slice(from, caret);
    let start = before.length;
    while (start > 0 && !/\s/.test(before[start - 1])) start -= 1;
    return start === 0 && from > 0 ? "" : before.slice(start);
  }

  function showReady(event) {
    S.ready = event;
    S.sessions = list(event.sessions);
    S.commands = list(event.commands);
    S.presets = presetTable(event.presets);
    S.current = null;
    const models = list(event.models).map(record);
    $("model").replaceChildren(...models.map((model) => h("option", { value: text(model.id) }, text(model.name))));
    $("model").value = text(event.model);
    $("acc").textContent = text(event.email);
    S.settings = { ...S.settings, mode: event.mode };
    clearView();
    showWelcome();
    drawChats();
    applyComposer();
    applySettings();
    showChat();
    focusQ();
  }

  // Rendering of each event type; a type not listed here shows nothing.
  const RENDER = new Map([
    [
      "started",
      (event, folder) => {
        const path = text(event.folder) || text(folder) || S.folder;
        S.ready = null;
        clearView();
        drawChats();
        $("fname").textContent = lastComponent(path);
        $("fpath").textContent = text(path);
        showPanel(lastComponent(path), t("starting"));
      },
    ],
    ["auth.needed", () => showKeyPanel(t("authP"))],
    [
      "auth.error",
      (event) => {
        if (!S.ready) showKeyPanel(text(event.text) || t("offline"));
      },
    ],
    ["locked", (event) => showLockedPanel(event.email)],
    ["ready", showReady],
    [
      "settings",
      (event) => {
        S.settings = event;
        applySettings();
      },
    ],
    [
      "user",
      (event) => {
        removeWelcome();
        const images = typeof event.images === "number" ? event.images : list(event.images).length;
        appendToFeed(userMessage(text(event.text), { images, queued: event.queued === true }));
      },
    ],
    [
      "turn.started",
      (event) => {
        S.busy = true;
        applyComposer();
        const label = text(event.label);
        if (label !== "") setHint(`${label} …`);
      },
    ],
    [
      "reasoning",
      (event) => {
        if (!S.think) {
          S.think = { element: h("div", { className: "think" }), text: "", pending: [] };
          appendToFeed(S.think.element);
        }
        const box = S.think;
        box.pending.push(text(event.text));
        inNextFrame(box, () => {
          box.text = lastChars(box.text + box.pending.join(""), REASONING_KEEP);
          box.pending = [];
          box.element.textContent = box.text;
          scrollToEnd(box.element);
        });
      },
    ],
    [
      "delta",
      (event) => {
        // A delta that comes after the message it belongs to would show the answer twice.
        if (!S.live && S.finished !== null && S.finished.startsWith(text(event.text))) return;
        if (!S.live) {
          S.live = assistantMessage();
          appendToFeed(S.live.element);
        }
        S.live.text = text(event.text);
        if (!undrawn) requestAnimationFrame(drawLive);
        undrawn = S.live;
      },
    ],
    [
      "message",
      (event) => {
        const message = S.live ?? assistantMessage();
        if (!S.live) appendToFeed(message.element);
        message.text = text(event.text);
        message.view.render(message.text);
        addCopy(message);
        endLive();
        S.finished = message.text;
      },
    ],
    ["tool.preparing", (event) => setHint(t("preparing") + text(event.label))],
    [
      "approval",
      (event) => {
        endLive();
        approvalCard(event);
      },
    ],
    [
      "ask",
      (event) => {
        endLive();
        questionCard(event);
      },
    ],
    ["answered", answered],
    [
      "tool.start",
      (event) => {
        endLive();
        const step = makeStep(text(event.label) || text(event.name), "tool");
        if (idKey(event.id) !== null) S.steps.set(idKey(event.id), step);
        S.lastStep = step;
        appendToFeed(step.element);
        setHint(t("working"));
      },
    ],
    [
      "tool.output",
      (event) => {
        const step = S.lastStep;
        if (!step) return;
        streamOutput(step, text(event.text), TOOL_OUTPUT_KEEP);
        if (step.running) step.body.hidden = false;
      },
    ],
    [
      "tool.end",
      (event) => {
        const kept = S.steps.get(idKey(event.id));
        const step = kept ?? S.lastStep;
        if (step) finishStep(step, event, false);
      },
    ],
    ["substep", (event) => feedNote(`↳ ${text(event.label)}: ${text(event.summary)}`)],
    [
      "shell.start",
      (event) => {
        removeWelcome();
        const step = makeStep(`$ ${text(event.command)}`, "shell");
        step.body.hidden = false;
        if (idKey(event.id) !== null) S.shells.set(idKey(event.id), step);
        appendToFeed(step.element);
        S.busy = true;
        applyComposer();
      },
    ],
    [
      "shell.output",
      (event) => {
        const step = S.shells.get(idKey(event.id));
        if (step) streamOutput(step, text(event.text), SHELL_OUTPUT_KEEP);
      },
    ],
    [
      "shell.end",
      (event) => {
        const step = S.shells.get(idKey(event.id));
        if (step) finishStep(step, event, true);
        S.busy = false;
        applyComposer();
      },
    ],
    ["todo", (event) => drawTodo(list(event.items))],
    [
      "info",
      (event) => {
        removeWelcome();
        appendToFeed(infoBox(event.kind, markdown(text(event.text))));
      },
    ],
    [
      "diff",
      (event) => {
        const stat = text(event.stat);
        const untracked = list(event.untracked).map(text).filter((name) => name !== "");
        const diff = text(event.diff);
        appendToFeed(
          infoBox(
            "",
            stat === "" ? null : h("pre", { className: "plain" }, stat),
            untracked.length ? h("div", { className: "note" }, ti("untracked") + untracked.join(", ")) : null,
            diff === "" ? null : diffView(diff),
          ),
        );
      },
    ],
    ["notice", (event) => feedNote(text(event.text))],
    [
      "retry",
      (event) => {
        const status = event.status && typeof event.status === "object" ? event.status : null;
        setHint(status ? `${text(status.reason)} (${text(status.attempt)}/${text(status.max)})` : t("working"));
      },
    ],
    ["error", (event) => feedError(text(event.text))],
    [
      "turn.completed",
      (event) => {
        S.busy = false;
        endLive();
        if (event.status === "stopped") feedNote(t("stopped"));
        else if (event.status === "failed") feedNote(t("failed"));
        for (const step of S.steps.values()) step.element.classList.remove("run");
        applyComposer();
      },
    ],
    [
      "model",
      (event) => {
        $("model").value = text(event.id);
      },
    ],
    [
      "reset",
      () => {
        clearView();
        showWelcome();
      },
    ],
    [
      "resumed",
      (event) => {
        clearView();
        S.current = event.id;
        for (const entry of list(event.messages)) {
          const message = record(entry);
          if (message.role === "user") {
            appendToFeed(userMessage(text(message.text)));
          } else {
            const reply = assistantMessage();
            reply.text = text(message.text);
            reply.view.render(reply.text);
            addCopy(reply);
            appendToFeed(reply.element);
          }
        }
        const draft = text(event.draft);
        if (!S.replay && draft !== "") fillQ(draft);
        scrollFeed();
        drawChats();
      },
    ],
    [
      "sessions",
      (event) => {
        S.sessions = list(event.items);
        if (event.current !== undefined) S.current = event.current;
        drawChats();
      },
    ],
    [
      "presets",
      (event) => {
        S.presets = presetTable(event.items);
      },
    ],
    [
      "commands",
      (event) => {
        S.commands = list(event.items);
        S.presets = presetTable(event.presets);
      },
    ],
    [
      "rewind.list",
      (event) => {
        if (S.replay) return;
        const items = list(event.items);
        if (items.length) rewindDialog(items);
        else feedNote(ti("nothingToRewind"));
      },
    ],
    [
      "vault.needed",
      () => {
        if (!S.replay) openVault();
      },
    ],
    [
      "vault.ok",
      () => {
        const close = S.vaultClose;
        S.vaultClose = undefined;
        S.vaultErr = undefined;
        if (typeof close === "function") close();
      },
    ],
    [
      "vault.error",
      (event) => {
        if (S.vaultErr && S.vaultErr.isConnected) S.vaultErr.textContent = text(event.text);
        else feedError(text(event.text));
      },
    ],
    [
      "files",
      (event) => {
        if (wordBeforeCaret().startsWith("@")) showSuggestions(list(event.items).filter((item) => typeof item === "string"));
      },
    ],
    [
      "exit",
      (event) => {
        S.busy = false;
        S.ready = null;
        drawChats();
        applyComposer();
        if (S.folder) showEndedPanel(event.code, event.stderr);
        refreshFolders();
      },
    ],
  ]);

  // Event types after which a delta begins a new answer, rather than repeating the finished one.
  const NEW_CONTENT = new Set(["user", "turn.started", "reasoning", "tool.start", "shell.start", "approval", "ask"]);

  function renderEvent(event, folder) {
    const render = RENDER.get(event.type);
    if (!render) return;
    if (event.type !== "delta") drawLive();
    if (NEW_CONTENT.has(event.type)) S.finished = null;
    render(event, folder);
  }

  // ==== Composer and header ====

  const MAX_PICTURES = 8;
  const MAX_PICTURE_BYTES = 8_388_608;
  const MAX_DOC_CHARS = 200_000;
  const PICTURE_TYPES = ["image/png", "image/jpeg", "image/webp", "image/gif"];
  const MAX_COMMAND_ENTRIES = 40;
  const FILE_QUERY_DELAY_MS = 120;
  const SUGGESTIONS_BLUR_DELAY_MS = 150;
  const MIN_BOX_HEIGHT = 44;
  const MAX_BOX_HEIGHT = 240;

  function fitTextArea() {
    if (S.replay) {
      afterReplayWork.fit = true;
      return;
    }
    const q = $("q");
    q.style.height = "auto";
    q.style.height = `${Math.min(MAX_BOX_HEIGHT, Math.max(MIN_BOX_HEIGHT, q.scrollHeight))}px`;
  }

  const visionMissing = () => S.images.length > 0 && S.settings && S.settings.vision === false;

  function hintText() {
    if (visionMissing()) return ti("noVision");
    return S.busy ? t("working") : t("hint");
  }

  // The hint line also carries the turn's progress and notices; only a change of the vision warning
  // replaces what it says.
  function refreshHint() {
    const hint = $("hint");
    if (visionMissing() !== (hint.textContent === ti("noVision"))) hint.textContent = hintText();
  }

  function applyComposer() {
    const q = $("q");
    $("send").textContent = t("send");
    $("stop").hidden = !S.busy;
    q.placeholder = S.shell ? t("phShell") : S.busy ? t("phBusy") : t("ph");
    $("hint").textContent = hintText();
    $("box").classList.toggle("shell", Boolean(S.shell));
    $("term").classList.toggle("on", Boolean(S.shell));
    fitTextArea();
  }

  // A note in the feed while the conversation shows, else a line on the panel that shows instead.
  function showNotice(text) {
    if (S.ready && !$("chat").hidden) feedNote(text);
    else $("panelNote").textContent = text;
  }

  function setShell(on, once) {
    S.shell = on;
    S.shellOnce = on && once;
    applyComposer();
  }

  // ---- Sending

  function docBlock(doc) {
    return `[${t("file")}: ${doc.name}]\n~~~~\n${doc.text}\n~~~~\n`;
  }

  // The text area is emptied as the message leaves, so that what the user types meanwhile stays, and a
  // second Enter cannot send it again; a send that fails puts the text and the attachments back.
  function sendMessage(now) {
    const q = $("q");
    const typed = q.value.trim();
    const attached = S.images.length > 0 || S.docs.length > 0;
    if (!S.ready || S.sending) return;
    let msg;
    if (S.shell) {
      const command = typed.startsWith("!") ? typed.slice(1) : typed;
      if (command === "") return;
      msg = { type: "shell", command };
    } else {
      if (typed === "" && !attached) return;
      const text = S.docs.length ? `${S.docs.map(docBlock).join("\n")}\n${typed}` : typed;
      msg = { type: "prompt", text };
      if (S.images.length) msg.images = S.images.map((picture) => ({ ...picture }));
      if (now && S.busy) msg.now = true;
    }
    const draft = q.value;
    const taken = msg.type === "prompt" ? { images: S.images, docs: S.docs } : null;
    q.value = "";
    if (taken) {
      S.images = [];
      S.docs = [];
      renderThumbs();
    }
    closeSuggestions();
    fitTextArea();
    S.sending = true;
    sendToAgent(msg)
      .then(
        () => {
          if (S.shellOnce) setShell(false, false);
        },
        (error) => {
          q.value = q.value === "" ? draft : `${draft}\n${q.value}`;
          if (taken) {
            S.images = [...taken.images, ...S.images];
            S.docs = [...taken.docs, ...S.docs];
            renderThumbs();
          }
          fitTextArea();
          feedError(String(error));
        },
      )
      .finally(() => {
        S.sending = false;
      });
  }

  // Messages whose failure only needs to be seen: the error goes into the feed.
  function tell(msg) {
    sendToAgent(msg).catch((error) => feedError(String(error)));
  }

  // ---- Suggestions

  function showPop(entries) {
    const pop = $("pop");
    if (!entries.length) {
      closeSuggestions();
      return;
    }
    S.pop = entries;
    S.popSel = 0;
    pop.replaceChildren(
      ...entries.map((entry, index) =>
        h(
          "div",
          {
            className: index === 0 ? "sug on" : "sug",
            on: {
              // Taken on press, so that the text area keeps the focus.
              mousedown: (event) => {
                event.preventDefault();
                takeSuggestion(index);
              },
            },
          },
          h("span", { className: "lbl" }, entry.label),
          entry.desc ? h("span", { className: "desc" }, entry.desc) : null,
        ),
      ),
    );
    pop.hidden = false;
  }

  function moveSelection(step) {
    const rows = $("pop").children;
    rows[S.popSel]?.classList.remove("on");
    S.popSel = (S.popSel + step + S.pop.length) % S.pop.length;
    rows[S.popSel]?.classList.add("on");
    rows[S.popSel]?.scrollIntoView({ block: "nearest" });
  }

  function takeSuggestion(index) {
    const entry = S.pop?.[index];
    if (!entry) return;
    closeSuggestions();
    entry.take(entry);
    fitTextArea();
    $("q").focus();
  }

  function closeSuggestions() {
    S.pop = null;
    S.popSel = 0;
    $("pop").hidden = true;
    $("pop").replaceChildren();
  }

  function replaceWholeText(entry) {
    const q = $("q");
    q.value = `/${entry.value} `;
    q.setSelectionRange(q.value.length, q.value.length);
  }

  // A file entry replaces the "@" word before the caret with the path and a space.
  function replaceMentionWord(entry) {
    const q = $("q");
    const caret = q.selectionStart;
    const start = caret - wordBeforeCaret().length;
    const inserted = `@${entry.value} `;
    q.value = q.value.slice(0, start) + inserted + q.value.slice(caret);
    q.setSelectionRange(start + inserted.length, start + inserted.length);
  }

  function commandEntries(query) {
    const entries = [];
    for (const command of Array.isArray(S.commands) ? S.commands : []) {
      if (entries.length >= MAX_COMMAND_ENTRIES) break;
      const name = typeof command?.name === "string" ? command.name : "";
      if (name && name.toLowerCase().startsWith(query)) {
        const desc = String(command.description ?? "");
        entries.push({ label: `/${name}`, desc, value: name, take: replaceWholeText });
      }
    }
    if (query !== "") {
      for (const [name, text] of S.presets) {
        if (`presets ${name}`.toLowerCase().startsWith(query)) {
          const value = `presets ${name}`;
          entries.push({ label: `/${value}`, desc: String(text ?? ""), value, take: replaceWholeText });
        }
      }
    }
    return entries;
  }

  // The list of the "files" event: one entry a path, shown while the word before the caret is a mention.
  function showSuggestions(items) {
    if (S.shell || !wordBeforeCaret().startsWith("@")) return;
    const paths = (Array.isArray(items) ? items : []).filter((item) => typeof item === "string");
    showPop(paths.map((path) => ({ label: `@${path}`, value: path, take: replaceMentionWord })));
  }

  function cancelFileQuery() {
    clearTimeout(S.fileTimer);
    S.fileTimer = null;
  }

  function suggest() {
    const text = $("q").value;
    if (S.shell) {
      cancelFileQuery();
      closeSuggestions();
      return;
    }
    // "/name", and "/presets name" whose name is typed after the space.
    const command = text.startsWith("/") ? /^\/(\S*|presets \S*)$/.exec(text) : null;
    if (command) {
      cancelFileQuery();
      showPop(commandEntries(command[1].toLowerCase()));
      return;
    }
    const word = wordBeforeCaret();
    if (word.startsWith("@")) {
      cancelFileQuery();
      S.fileTimer = setTimeout(() => {
        S.fileTimer = null;
        sendToAgent({ type: "files", query: word.slice(1) }).catch(ignore);
      }, FILE_QUERY_DELAY_MS);
      return;
    }
    cancelFileQuery();
    closeSuggestions();
  }

  // ---- Keys of the text area

  function onSuggestionKey(event) {
    const q = $("q");
    const plainEnter = event.key === "Enter" && !event.shiftKey;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      moveSelection(event.key === "ArrowDown" ? 1 : -1);
    } else if (
      event.key === "Tab" ||
      (plainEnter && q.value.startsWith("/") && !q.value.trim().includes(" ")) ||
      (event.key === "Enter" && wordBeforeCaret().startsWith("@"))
    ) {
      takeSuggestion(S.popSel);
    } else if (event.key === "Escape") {
      closeSuggestions();
      event.stopPropagation();
    } else {
      return false;
    }
    event.preventDefault();
    return true;
  }

  function onKey(event) {
    const q = $("q");
    if (S.pop && onSuggestionKey(event)) return;
    // WebKit reports the Enter that ends a composition with key code 229 and isComposing already false.
    if (event.key === "Enter" && !event.shiftKey) {
      if (event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      sendMessage(event.ctrlKey || event.metaKey);
    } else if (event.key === "Escape" && S.busy) {
      event.preventDefault();
      tell({ type: "cancel" });
    } else if (event.key === "!" && q.value === "" && !S.shell) {
      event.preventDefault();
      setShell(true, true);
    } else if (event.key === "Backspace" && q.value === "" && S.shell) {
      event.preventDefault();
      setShell(false, false);
    }
  }

  // ---- Pictures, text files and thumbnails

  const readDataUrl = (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.addEventListener("load", () => resolve(reader.result));
      reader.addEventListener("error", () => reject(reader.error));
      reader.readAsDataURL(file);
    });

  // Pictures are read one after another, so that several keep their order and the limit counts them all.
  let pictureQueue = Promise.resolve();

  function addPicture(file) {
    if (!PICTURE_TYPES.includes(file.type) || file.size > MAX_PICTURE_BYTES) return;
    pictureQueue = pictureQueue.then(() => {
      if (S.images.length >= MAX_PICTURES) {
        showNotice(t("maxImages"));
        return undefined;
      }
      return readDataUrl(file).then(
        (dataUrl) => {
          if (S.images.length >= MAX_PICTURES) {
            showNotice(t("maxImages"));
            return;
          }
          S.images.push({ name: file.name || "image.png", dataUrl });
          renderThumbs();
        },
        (error) => console.error("kestmor: a picture could not be read:", error),
      );
    });
  }

  function removeAttachment(list, item) {
    const index = list.indexOf(item);
    if (index >= 0) list.splice(index, 1);
    renderThumbs();
  }

  function renderThumbs() {
    const thumbs = $("thumbs");
    thumbs.replaceChildren(
      ...S.images.map((picture) =>
        h("img", {
          className: "thumb",
          src: picture.dataUrl,
          alt: picture.name,
          title: t("remove"),
          on: { click: () => removeAttachment(S.images, picture) },
        }),
      ),
      ...S.docs.map((doc) =>
        h(
          "button",
          {
            type: "button",
            className: "docchip",
            title: t("remove"),
            on: { click: () => removeAttachment(S.docs, doc) },
          },
          // The name is cut with an ellipsis; the ✕ always shows.
          h("span", { className: "docname" }, `📄 ${doc.name}`),
          h("span", { className: "x" }, "  ✕"),
        ),
      ),
    );
    thumbs.hidden = S.images.length === 0 && S.docs.length === 0;
    refreshHint();
  }

  // The first MAX_DOC_CHARS characters (code points) of a text, or null when it is not longer.
  function cutText(text) {
    if (text.length <= MAX_DOC_CHARS) return null;
    let count = 0;
    let end = 0;
    for (const character of text) {
      if (count === MAX_DOC_CHARS) return text.slice(0, end);
      count += 1;
      end += character.length;
    }
    return null;
  }

  function takeShots() {
    host("capture_take").then(
      (shots) => {
        for (const dataUrl of Array.isArray(shots) ? shots : []) {
          if (typeof dataUrl === "string" && S.images.length < MAX_PICTURES) {
            S.images.push({ name: "screen.png", dataUrl });
          }
        }
        renderThumbs();
        $("q").focus();
      },
      (error) => console.error("kestmor: the screenshots could not be taken:", error),
    );
  }

  // ---- Dropped and picked items

  // Where `path` lies in `folder`: "" for the folder itself, the rest for a path inside it, null elsewhere.
  function placeInFolder(folder, path) {
    const normal = (text) => String(text).replace(/\\/g, "/").replace(/\/+$/, "");
    const base = normal(folder);
    const full = normal(path);
    const fold = /^[A-Za-z]:/.test(base) ? (text) => text.toLowerCase() : (text) => text;
    if (fold(full) === fold(base)) return "";
    if (fold(full).startsWith(`${fold(base)}/`)) return full.slice(base.length + 1);
    return null;
  }

  const mentionOf = (place) => (/\s/.test(place) ? `@"${place}"` : `@${place}`);

  function insertMentions(mentions) {
    if (!mentions.length) return;
    const q = $("q");
    const caret = q.selectionStart === 0 ? q.value.length : q.selectionStart;
    const before = q.value.slice(0, caret);
    const inserted = `${before !== "" && !/\s$/.test(before) ? " " : ""}${mentions.join(" ")} `;
    q.value = before + inserted + q.value.slice(caret);
    q.setSelectionRange(caret + inserted.length, caret + inserted.length);
    fitTextArea();
  }

  async function attachDroppedFile(item) {
    let answer;
    try {
      answer = await host("computer_read_dropped", { path: item.path });
    } catch (error) {
      showNotice(`${item.name}: ${error}`);
      return;
    }
    const data = typeof answer?.data === "string" ? answer.data : "";
    if (answer?.kind === "image") {
      if (S.images.length >= MAX_PICTURES) showNotice(t("maxImages"));
      else S.images.push({ name: item.name, dataUrl: data });
    } else if (answer?.kind === "text") {
      const cut = cutText(data);
      S.docs.push(cut === null ? { name: item.name, text: data } : { name: item.name + t("cut"), text: cut });
    } else {
      showNotice(item.name + (data === "big" ? t("tooBig") : t("binary")));
    }
  }

  async function addDroppedFolder(item) {
    try {
      const added = await host("computer_add_dropped_folder", { path: item.path });
      if (S.ready) showNotice(t("addedFolder") + lastComponent(added));
      return added;
    } catch (error) {
      showNotice(String(error));
      return null;
    }
  }

  async function handleItems(items) {
    const mentions = [];
    let firstAdded = null;
    for (const raw of items) {
      const item = { ...raw, path: String(raw?.path ?? ""), name: String(raw?.name ?? "") };
      const place = S.ready && S.folder ? placeInFolder(S.folder, item.path) : null;
      if (raw?.dir === true) {
        if (place === "") continue;
        if (place !== null) {
          mentions.push(mentionOf(`${place}/`));
          continue;
        }
        const added = await addDroppedFolder(item);
        if (firstAdded === null && typeof added === "string") firstAdded = added;
      } else if (!S.ready) {
        showNotice(t("needFolder"));
      } else if (place) {
        mentions.push(mentionOf(place));
      } else {
        await attachDroppedFile(item);
      }
    }
    renderThumbs();
    insertMentions(mentions);
    await refreshFolders();
    if (firstAdded !== null && !S.ready) await openFolder(firstAdded, false);
    if (S.ready) $("q").focus();
  }

  // Drops and picks are handled one after another, each in the order of its items.
  let dropQueue = Promise.resolve();

  function handleDroppedItems(items) {
    if (!Array.isArray(items) || items.length === 0) return dropQueue;
    dropQueue = dropQueue
      .then(() => handleItems(items))
      .catch((error) => console.error("kestmor: dropped items:", error));
    return dropQueue;
  }

  // ---- Header

  function money(amount) {
    return `$${amount.toFixed(amount < 0.1 ? 4 : 2)}`;
  }

  const numberOr = (value, fallback) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

  function applyMeter(context) {
    const used = numberOr(context?.used, 0);
    const max = numberOr(context?.max, 0);
    const share = max > 0 ? Math.min(100, Math.round((used / max) * 100)) : 0;
    $("meterBar").style.width = `${share}%`;
    $("meter").title =
      t("context") + used.toLocaleString() + (max > 0 ? ` / ${max.toLocaleString()} (${share}%)` : "");
  }

  function applyReasoning(settings) {
    const select = $("reasoning");
    const levels = Array.isArray(settings.levels) ? settings.levels.map(String) : [];
    select.hidden = levels.length < 2;
    if (select.hidden) return;
    select.replaceChildren(...levels.map((level) => h("option", { value: level }, ti("thinking") + level)));
    if (settings.reasoning !== undefined && settings.reasoning !== null) select.value = String(settings.reasoning);
  }

  const vaultIsOpen = () => S.settings.vault !== undefined && S.settings.vault !== null && S.settings.vault !== false;

  function applySettings() {
    const settings = S.settings && typeof S.settings === "object" ? S.settings : {};
    for (const button of $("modes").querySelectorAll("button[data-m]")) {
      const mode = button.dataset.m;
      button.classList.toggle("on", mode === settings.mode);
      button.title = t("modes")[mode];
    }
    if (typeof settings.model === "string") $("model").value = settings.model;
    applyReasoning(settings);
    $("web").classList.toggle("on", settings.web === true);
    $("browser").classList.toggle("on", settings.browser === true);
    $("vault").classList.toggle("on", vaultIsOpen());
    $("vault").textContent = vaultIsOpen() ? `${t("vaultOpen")} (${settings.vault})` : t("vaultLocked");
    applyMeter(settings.context);
    $("cost").textContent = money(numberOr(settings.cost_usd, 0));
    $("cost").title = ti("costTitle");
    $("bal").textContent = typeof settings.balance_usd === "number" ? ti("credit") + money(settings.balance_usd) : "";
    const goal = settings.goal ? String(settings.goal) : "";
    $("goalBar").hidden = goal === "";
    $("goalBar").textContent = goal ? t("goal") + goal + (settings.goal_paused ? t("goalPaused") : "") : "";
    refreshHint();
  }

  function chooseMode(mode) {
    if (mode === "auto" && S.settings.mode !== "auto") feedNote(t("autoWarn"));
    tell({ type: "mode", mode });
  }

  function toggleSetting(key) {
    tell({ type: "set", key, value: S.settings[key] !== true });
  }

  // ---- Menu

  function stopAgent() {
    const folder = S.folder;
    host("computer_stop", { folder })
      .catch(ignore)
      .then(() => {
        if (S.folder !== folder) return;
        S.ready = null;
        S.busy = false;
        drawChats();
        applyComposer();
        showStoppedPanel();
        refreshFolders();
      });
  }

  function runMenuEntry(key) {
    $("menu").hidden = true;
    if (key === "restart") openFolder(S.folder, true);
    else if (key === "stopagent") stopAgent();
    else tell({ type: "command", text: key });
  }

  function toggleMenu() {
    const menu = $("menu");
    if (!menu.hidden) {
      menu.hidden = true;
      return;
    }
    menu.replaceChildren(
      ...t("menu").map(([key, label]) =>
        key === "-"
          ? h("div", { className: "sep" })
          : h("button", { type: "button", on: { click: () => runMenuEntry(key) } }, label),
      ),
    );
    menu.hidden = false;
    // At small window heights the menu scrolls rather than hiding its last entries below the window's edge.
    menu.style.maxHeight = `${Math.max(120, window.innerHeight - menu.getBoundingClientRect().top - 8)}px`;
  }

  // ---- Vault dialog

  function openVault() {
    if (S.vaultErr?.isConnected) return;
    const field = h("input", { type: "password", className: "field", placeholder: t("vaultPh"), autocomplete: "off" });
    const error = h("div", { className: "vaulterr" });
    const unlock = () => {
      if (field.value === "") return;
      const password = field.value;
      field.value = "";
      error.textContent = "…";
      sendToAgent({ type: "vault", password }).catch((failure) => {
        error.textContent = String(failure);
      });
    };
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        unlock();
      }
    });
    const box = h(
      "div",
      { className: "dialog vaultbox" },
      h("h3", {}, t("vaultH")),
      h("p", {}, t("vaultP")),
      field,
      error,
      h(
        "div",
        { className: "btns end" },
        h("button", { type: "button", className: "btn", on: { click: () => S.vaultClose?.() } }, t("cancel")),
        h("button", { type: "button", className: "btn primary", on: { click: unlock } }, t("unlock")),
      ),
    );
    const close = openDialog(box);
    S.vaultErr = error;
    S.vaultClose = () => {
      if (S.vaultErr === error) {
        S.vaultClose = undefined;
        S.vaultErr = undefined;
      }
      close();
    };
    setTimeout(() => field.focus(), 30);
  }

  // ---- Wiring

  function initComposer() {
    const q = $("q");
    q.addEventListener("keydown", (event) => {
      lastComposerKey = performance.now();
      onKey(event);
    });
    $("feed").addEventListener("scroll", onFeedScroll, { passive: true });
    followFeedEnd();
    q.addEventListener("input", () => {
      fitTextArea();
      suggest();
    });
    q.addEventListener("blur", () => {
      setTimeout(() => {
        if (document.activeElement !== q) closeSuggestions();
      }, SUGGESTIONS_BLUR_DELAY_MS);
    });
    q.addEventListener("paste", (event) => {
      const files = [...(event.clipboardData?.files ?? [])];
      if (files.length === 0) return;
      event.preventDefault();
      files.forEach(addPicture);
    });
    document.addEventListener("dragover", (event) => event.preventDefault());
    document.addEventListener("drop", (event) => {
      event.preventDefault();
      [...(event.dataTransfer?.files ?? [])].forEach(addPicture);
    });
    $("file").addEventListener("change", () => {
      [...$("file").files].forEach(addPicture);
      // Cleared so that choosing the same file again still reports a change.
      $("file").value = "";
    });
    $("attach").addEventListener("click", () => {
      host("computer_pick_files").then(handleDroppedItems, () => $("file").click());
    });
    $("shot").addEventListener("click", () => {
      host("capture_begin").catch((error) => showNotice(String(error)));
    });
    $("term").addEventListener("click", () => {
      setShell(!S.shell, false);
      q.focus();
    });
    $("send").addEventListener("click", () => sendMessage(false));
    $("stop").addEventListener("click", () => tell({ type: "cancel" }));

    $("modes").addEventListener("click", (event) => {
      const button = event.target.closest("button[data-m]");
      if (button) chooseMode(button.dataset.m);
    });
    $("model").addEventListener("change", () => tell({ type: "model", id: $("model").value }));
    $("reasoning").addEventListener("change", () => {
      tell({ type: "set", key: "reasoning", value: $("reasoning").value });
    });
    $("web").addEventListener("click", () => toggleSetting("web"));
    $("browser").addEventListener("click", () => toggleSetting("browser"));
    $("vault").addEventListener("click", () => (vaultIsOpen() ? tell({ type: "vault.lock" }) : openVault()));
    $("more").addEventListener("click", (event) => {
      // The page closes the menu on every click; this one opens it.
      event.stopPropagation();
      toggleMenu();
    });
  }

  // ==== Start-up and hooks ====

  // Event types after which the folder list is drawn anew: of another folder, and of the open one.
  const OTHER_FOLDER_REFRESH = ["turn.", "approval", "ask", "answered", "exit", "started", "shell.start", "shell.end"];
  const OPEN_FOLDER_REFRESH = ["turn.", "approval", "answered", "shell.start", "shell.end"];
  const startsWithAny = (type, prefixes) => prefixes.some((prefix) => type.startsWith(prefix));

  function handleEvent(event, folder) {
    if (!event || typeof event !== "object" || typeof event.type !== "string") return;
    const type = event.type;
    const given = folder !== undefined && folder !== null;
    if (given && folder !== S.folder) {
      if (startsWithAny(type, OTHER_FOLDER_REFRESH)) refreshFolders();
      return;
    }
    renderEvent(event, folder);
    if (!S.replay && startsWithAny(type, OPEN_FOLDER_REFRESH)) refreshFolders();
  }

  // One broken event must not stop the ones after it; the failure is named on the console without the
  // event's contents, which may hold what the user typed.
  function handleEventSafely(event, folder) {
    try {
      handleEvent(event, folder);
    } catch (error) {
      console.error(`kestmor: the event ${text(event?.type)} was not shown: ${error?.message ?? error}`);
    }
  }

  async function start() {
    applyTexts();
    drawChats();
    initComposer();
    let state;
    try {
      state = record(await host("computer_state", { folder: null }));
    } catch {
      showPickPanel();
      return;
    }
    if (typeof state.german === "boolean") setLanguage(state.german);
    $("shot").hidden = !(state.platform === "windows" || state.platform === "macos");
    takeFolders(state);
    const running = S.folders.map(record).filter((folder) => folder.running === true);
    const first = running.find((folder) => folder.waiting || folder.busy) ?? running[0];
    if (first) openFolder(text(first.path), false);
    else showPickPanel();
  }

  window.__kmr = (event, folder) => handleEventSafely(event, folder);
  window.__kmrDrag = (flag) => {
    $("dropzone").hidden = flag !== true;
  };
  window.__kmrDrop = (items) => {
    try {
      handleDroppedItems(items);
    } catch (error) {
      console.error(`kestmor: dropped items were not taken: ${error?.message ?? error}`);
    }
  };
  window.__kmrShots = () => takeShots();

  $("addFolder").addEventListener("click", addFolder);
  $("newChat").addEventListener("click", () => {
    if (S.ready && !S.busy) sendToAgent({ type: "reset" }).catch(feedError);
  });
  $("fpath").addEventListener("click", () => {
    if (S.folder) host("computer_reveal", { folder: S.folder }).catch(ignore);
  });
  document.addEventListener("keydown", onGlobalKey);
  document.addEventListener("click", (event) => {
    if (!$("more").contains(event.target)) $("menu").hidden = true;
  });
  window.addEventListener("focus", () => {
    document.title = TITLE;
    refreshFolders();
  });

  start();
})();
