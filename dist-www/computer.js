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
      reveal: "Show in Explorer/Finder",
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
      reveal: "Im Explorer/Finder zeigen",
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
    presets: {},
    live: null,
    think: null,
    steps: {},
    lastStep: null,
    shells: {},
    cards: {},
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

  function refreshFolders() {
    return Promise.resolve();
  }

  function openFolder(path, restart) {
    return Promise.resolve();
  }

  function showPanel(heading, text, bodyElement) {}

  // Shows `box` in a dialog over the page; returns the function that closes it.
  function openDialog(box) {
    return () => {};
  }

  // ==== Conversation view ====

  function scrollFeed() {}
  function feedNote(text) {}
  function feedError(text) {}

  // ==== Composer and header ====

  function initComposer() {}
  function applyComposer() {}
  function applySettings() {}
  function showNotice(text) {}
  function showSuggestions(entries) {}
  function closeSuggestions() {}
  function handleDroppedItems(items) {}
  function takeShots() {}
  function renderThumbs() {}
  function openVault() {}

  // ==== Start-up and hooks ====

  window.__kmr = (event, folder) => {};
  window.__kmrDrag = (flag) => {
    $("dropzone").hidden = !flag;
  };
  window.__kmrDrop = (items) => handleDroppedItems(items);
  window.__kmrShots = () => takeShots();
})();
