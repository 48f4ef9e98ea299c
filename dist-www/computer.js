"use strict";

// A stand-in for the Computer page until it is built: it names itself and takes the host's calls to its
// hooks without doing anything, counting them in window.__kmrSeen.
(() => {
  // A dash or the end must follow "de": "de_DE" and "deu" are not German, "DE-ch" is.
  if (/^de\b/i.test(navigator.language || "")) {
    document.documentElement.lang = "de";
    document.getElementById("later").textContent = "Das Computer-Fenster kommt in einer späteren Version.";
  }

  // Agent events, file drags and drops.
  const seen = { __kmr: 0, __kmrDrag: 0, __kmrDrop: 0 };
  window.__kmrSeen = seen;
  for (const hook of Object.keys(seen)) {
    window[hook] = () => {
      seen[hook] += 1;
    };
  }
})();
