"use strict";

// Opens the service once it answers; until then, or when it cannot be reached, shows the offline panel.
(() => {
  const SERVICE_ORIGIN = "__KESTMOR_SERVICE_ORIGIN__";
  const OFFLINE_AFTER_MS = 6000;

  // A route handed over in the fragment, e.g. "#/chat/abc": plain path characters only. A deep link hands
  // one over at launch; the program hands one over when a page of the service could not be loaded.
  const target_of = (hash) => {
    const route = hash.replace(/^#/, "");
    const route_is_valid = /^\/[A-Za-z0-9\/_-]{1,200}$/.test(route) && !route.includes("//");
    return SERVICE_ORIGIN + (route_is_valid ? route : "/chat");
  };
  let target = target_of(location.hash);

  // Sent back by the program because the service's page failed to load while this page was shown, right
  // after a check that the service answered: opening it again by itself would only fail again, for ever.
  // The page then waits for the user, and says why where it knows.
  const failed = new URLSearchParams(location.search).get("failed");

  const panel = document.getElementById("m");
  const retry = document.getElementById("b");
  const text = document.getElementById("t");

  // The markup carries the German texts; every other language gets English. "de" must stand as a whole
  // word, as on the quick-ask page: "de-AT" is German, "deu" and "de_DE" are not.
  const german = /^de\b/i.test(navigator.language || "");
  if (!german) {
    document.documentElement.lang = "en";
    document.getElementById("h").textContent = "No connection";
    text.textContent = "Kestmor needs an internet connection. Your chats stay safe on the server.";
    retry.textContent = "Try again";
  }
  const reasons = {
    connection: [
      "Die Verbindung zu Kestmor brach beim Laden der Seite ab.",
      "The connection to Kestmor broke off while the page was loading.",
    ],
    redirects: [
      "Kestmor leitet die Seite endlos weiter, sie konnte nicht geladen werden.",
      "Kestmor keeps redirecting the page, so it could not be loaded.",
    ],
  };
  if (Object.hasOwn(reasons, failed ?? "")) {
    text.textContent = reasons[failed][german ? 0 : 1];
  }

  const show_panel = () => panel.removeAttribute("hidden");

  // Each check has its own timer and none cancels another: the first answer of any of them wins.
  // With "no-cors" every response is an answer, whatever its status; only a network failure is not.
  const check = () => {
    let settled = false;
    const timer = setTimeout(() => {
      if (!settled) show_panel();
    }, OFFLINE_AFTER_MS);
    fetch(SERVICE_ORIGIN + "/robots.txt", { mode: "no-cors", cache: "no-store" }).then(
      () => {
        settled = true;
        clearTimeout(timer);
        location.replace(target);
      },
      () => {
        clearTimeout(timer);
        show_panel();
      },
    );
  };

  retry.addEventListener("click", check);
  window.addEventListener("online", check);
  // Sent back here with another route while the page is shown: that route is the one to open, once the
  // service answers (and, after a failed load, once the user asks).
  window.addEventListener("hashchange", () => {
    target = target_of(location.hash);
    if (failed === null) check();
  });
  if (failed === null) {
    check();
  } else {
    show_panel();
  }
})();
