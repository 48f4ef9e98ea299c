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

  const panel = document.getElementById("m");
  const retry = document.getElementById("b");

  // The markup carries the German texts; every other language gets English. "de" must stand as a whole
  // word, as on the quick-ask page: "de-AT" is German, "deu" and "de_DE" are not.
  if (!/^de\b/i.test(navigator.language || "")) {
    document.documentElement.lang = "en";
    document.getElementById("h").textContent = "No connection";
    document.getElementById("t").textContent =
      "Kestmor needs an internet connection. Your chats stay safe on the server.";
    retry.textContent = "Try again";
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
  // service answers.
  window.addEventListener("hashchange", () => {
    target = target_of(location.hash);
    check();
  });
  check();
})();
