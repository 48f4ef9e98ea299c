// The main window's start page: it checks the service, opens the chat (or the deep-link route from its
// fragment) and otherwise shows the offline panel. Every case runs the served page under its real policy.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launch_chromium } from "./support/chromium.mjs";
import { APP_ORIGIN } from "./support/local_pages.mjs";
import { with_session } from "./support/page_session.mjs";
import { SERVICE_ORIGIN } from "./support/service_stub.mjs";

const START_PAGE = `${APP_ORIGIN}/index.html`;
const OFFLINE_AFTER_MS = 6000;

const GERMAN = {
  lang: "de",
  heading: "Keine Verbindung",
  text: "Kestmor braucht eine Internetverbindung. Ihre Chats bleiben sicher auf dem Server.",
  button: "Erneut versuchen",
};
const ENGLISH = {
  lang: "en",
  heading: "No connection",
  text: "Kestmor needs an internet connection. Your chats stay safe on the server.",
  button: "Try again",
};

let browser;
before(async () => {
  browser = await launch_chromium();
});
after(async () => {
  await browser?.close();
});

// The page's timers run on a paused fake clock, so a panel that shows up without advancing it was shown by a
// failed check, not by the 6-second timer.
async function pause_clock(page) {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
}

async function panel_visible(page) {
  return page.evaluate(() => !document.getElementById("m").hidden);
}

async function panel_texts(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    heading: document.getElementById("h").textContent,
    text: document.getElementById("t").textContent,
    button: document.getElementById("b").textContent,
  }));
}

async function expect_navigation(page, path) {
  await page.waitForURL(`${SERVICE_ORIGIN}${path}`);
}

describe("start page", () => {
  test("opens the chat page in place of itself when the service answers, never showing the panel", async () => {
    await with_session(browser, {}, async ({ context, page, service }) => {
      const panel_shown = [];
      const fetches = [];
      await context.exposeBinding("__kestmorTestPanelShown", () => panel_shown.push(true));
      await context.exposeBinding("__kestmorTestFetch", (_source, request) => fetches.push(request));
      await context.addInitScript(() => {
        new MutationObserver(() => {
          const panel = document.getElementById("m");
          if (panel && !panel.hidden) window.__kestmorTestPanelShown();
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ["hidden"] });
        // The stub's answers carry CORS headers that the browser tooling adds on its own, so whether the page
        // asked for an opaque answer shows only in the request it built.
        const page_fetch = window.fetch;
        window.fetch = function (input, init) {
          const request = new Request(input, init);
          window.__kestmorTestFetch({ url: request.url, mode: request.mode, cache: request.cache });
          return page_fetch.call(this, input, init);
        };
      });
      service.behaviour = "hold";
      await page.goto(START_PAGE);
      const check = await service.wait_for_check(1);
      assert.equal(`${check.method} ${check.path}`, "GET /robots.txt");
      assert.deepEqual(fetches, [{ url: `${SERVICE_ORIGIN}/robots.txt`, mode: "no-cors", cache: "no-store" }]);
      const history_length = await page.evaluate(() => history.length);
      assert.equal(await panel_visible(page), false);

      await check.answer(200);
      await expect_navigation(page, "/chat");
      assert.deepEqual(service.navigations, ["/chat"]);
      assert.equal(service.checks.length, 1);
      assert.equal(await page.evaluate(() => history.length), history_length, "the start page was replaced");
      assert.deepEqual(panel_shown, []);
    });
  });

  describe("takes the route from the fragment only when it is a plain path", () => {
    const allowed_200 = "a1/_-".repeat(40);
    const cases = [
      ["#/chat/abc-1_2", "/chat/abc-1_2"],
      ["#/ask", "/ask"],
      ["#/a/b/", "/a/b/"],
      [`#/${allowed_200}`, `/${allowed_200}`],
      ["#", "/chat"],
      ["#/", "/chat"],
      ["#//x", "/chat"],
      ["#/a//b", "/chat"],
      ["#/a b", "/chat"],
      ["#/a%20b", "/chat"],
      ["#/a.b", "/chat"],
      ["#/chat?x=1", "/chat"],
      ["#/ch\u00e4t", "/chat"],
      ["#chat/abc", "/chat"],
      [`#/${"a".repeat(201)}`, "/chat"],
    ];
    for (const [fragment, path] of cases) {
      const label = fragment.length > 40 ? `${fragment.slice(0, 12)}... (${fragment.length - 1} characters)` : fragment;
      test(`"${label}" opens ${path.length > 40 ? `${path.slice(0, 12)}...` : path}`, async () => {
        await with_session(browser, {}, async ({ page, service }) => {
          await page.goto(`${START_PAGE}${fragment}`);
          await expect_navigation(page, path);
          assert.deepEqual(service.navigations, [path]);
        });
      });
    }
  });

  for (const status of [404, 500]) {
    test(`takes an error status (${status}) as an answer and opens the chat page`, async () => {
      await with_session(browser, {}, async ({ page, service }) => {
        await pause_clock(page);
        service.status = status;
        await page.goto(`${START_PAGE}#/chat/x`);
        await expect_navigation(page, "/chat/x");
      });
    });
  }

  describe("shows the panel at once when the service cannot be reached, in the web view's language", () => {
    const cases = [
      ["locale en-US", { locale: "en-US" }, ENGLISH],
      ["locale fr", { locale: "fr" }, ENGLISH],
      ["locale de-CH", { locale: "de-CH" }, GERMAN],
      ["language de", { language: "de" }, GERMAN],
      ["language DE-at", { language: "DE-at" }, GERMAN],
      ["language deu", { language: "deu" }, ENGLISH],
      ["language de_DE (the underscore is part of the word)", { language: "de_DE" }, ENGLISH],
      ["language en-DE", { language: "en-DE" }, ENGLISH],
      ["empty language", { language: "" }, ENGLISH],
      ["no language", { language: undefined }, ENGLISH],
    ];
    for (const [label, options, texts] of cases) {
      test(label, async () => {
        await with_session(browser, options, async ({ page, service }) => {
          await pause_clock(page);
          service.behaviour = "fail";
          await page.goto(START_PAGE);
          await page.waitForSelector("#m:not([hidden])");
          assert.deepEqual(await panel_texts(page), texts);
          assert.equal(await page.title(), "Kestmor");
          assert.equal(await page.textContent(".eyebrow"), "Offline");
          assert.equal(page.url(), START_PAGE);
          assert.equal(service.checks.length, 1);
        });
      });
    }
  });

  test("a slow service: the panel shows at 6 s and the page still opens the route when it answers at 7 s", async () => {
    await with_session(browser, {}, async ({ page, service }) => {
      await pause_clock(page);
      service.behaviour = "hold";
      await page.goto(`${START_PAGE}#/chat/late`);
      const check = await service.wait_for_check(1);
      await page.clock.runFor(OFFLINE_AFTER_MS - 1);
      assert.equal(await panel_visible(page), false, "hidden just before 6 s");
      await page.clock.runFor(1);
      assert.equal(await panel_visible(page), true, "shown at 6 s");
      await page.clock.runFor(1000);
      assert.equal(page.url(), `${START_PAGE}#/chat/late`);
      await check.answer(200);
      await expect_navigation(page, "/chat/late");
    });
  });

  test("a retry runs beside a check still waiting, and a failed retry does not stop the first", async () => {
    await with_session(browser, {}, async ({ page, service }) => {
      await pause_clock(page);
      service.behaviour = "hold";
      await page.goto(START_PAGE);
      const first = await service.wait_for_check(1);
      await page.clock.runFor(OFFLINE_AFTER_MS);
      assert.equal(await panel_visible(page), true);

      await page.click("#b");
      const retry = await service.wait_for_check(2);
      assert.equal(retry.path, "/robots.txt");
      const failed = page.waitForEvent("requestfailed");
      await retry.fail();
      await failed;
      await page.clock.runFor(OFFLINE_AFTER_MS);
      assert.equal(await panel_visible(page), true);

      await first.answer(200);
      await expect_navigation(page, "/chat");
    });
  });

  test("offline: a click leaves the panel as it is, coming back online opens the chat without a click", async () => {
    await with_session(browser, { locale: "de-DE" }, async ({ page, service }) => {
      await pause_clock(page);
      // The page is loaded first and taken offline afterwards: a browser started offline may go on
      // reporting itself online (some Chromium releases do), and then has no "online" event to give.
      service.behaviour = "fail";
      await page.goto(START_PAGE);
      await page.waitForSelector("#m:not([hidden])");
      service.behaviour = "answer";
      await service.set_offline(true);
      await page.waitForFunction(() => !navigator.onLine);
      const panel_before = await page.innerHTML("#m");
      assert.deepEqual(await panel_texts(page), GERMAN);

      const failed = page.waitForEvent("requestfailed");
      await page.click("#b");
      await service.wait_for_check(2);
      await failed;
      assert.equal(await page.innerHTML("#m"), panel_before);
      assert.equal(await panel_visible(page), true);
      assert.equal(page.url(), START_PAGE);

      await service.set_offline(false);
      await expect_navigation(page, "/chat");
      assert.equal(service.checks.length, 3, "the online event started the third check");
    });
  });

  test("sent back with a new fragment, it checks again and opens that route, or an invalid one's chat", async () => {
    for (const [fragment, path] of [["#/chat/x", "/chat/x"], ["#/a.b", "/chat"]]) {
      await with_session(browser, {}, async ({ page, service }) => {
        await pause_clock(page);
        service.behaviour = "fail";
        await page.goto(START_PAGE);
        await page.waitForSelector("#m:not([hidden])");
        assert.equal(service.checks.length, 1);

        service.behaviour = "answer";
        await page.evaluate((hash) => {
          location.hash = hash;
        }, fragment);
        await expect_navigation(page, path);
        assert.equal(service.checks.length, 2, "the new fragment started one check");
        assert.deepEqual(service.navigations, [path]);
      });
    }
  });

  describe("sent back after a failed load, it shows the panel and its reason and opens the route only on a click", () => {
    const cases = [
      ["connection", { locale: "en-US" }, "The connection to Kestmor broke off while the page was loading."],
      ["redirects", { locale: "de-DE" }, "Kestmor leitet die Seite endlos weiter, sie konnte nicht geladen werden."],
      ["other", { locale: "en-US" }, ENGLISH.text],
      ["toString", { locale: "en-US" }, ENGLISH.text],
    ];
    for (const [reason, options, text] of cases) {
      test(reason, async () => {
        await with_session(browser, options, async ({ page, service }) => {
          await pause_clock(page);
          service.behaviour = "answer";
          await page.goto(`${START_PAGE}?failed=${reason}#/chat/x`);
          await page.waitForSelector("#m:not([hidden])");
          assert.equal(await page.textContent("#t"), text);
          // Neither a check nor a new fragment opens anything by itself.
          await page.evaluate(() => {
            location.hash = "#/chat/y";
          });
          await page.clock.runFor(2 * OFFLINE_AFTER_MS);
          assert.equal(service.checks.length, 0);
          assert.deepEqual(service.navigations, []);

          await page.click("#b");
          await expect_navigation(page, "/chat/y");
          assert.equal(service.checks.length, 1);
        });
      });
    }
  });

  test("keeps the conventions its policy relies on", async () => {
    await with_session(browser, {}, async ({ page, service }) => {
      service.behaviour = "hold";
      const response = await page.goto(START_PAGE);
      const policy = response.headers()["content-security-policy"];
      const served = await response.text();
      const nonce = /nonce="([^"]+)"/.exec(served)?.[1];
      assert.ok(nonce && nonce !== "__KESTMOR_STYLE_NONCE__", "the style nonce was filled in");
      assert.match(policy, new RegExp(`style-src [^;]*'nonce-${nonce.replace(/[+/]/g, "\\$&")}'`));

      const shape = await page.evaluate(() => {
        const main = document.getElementById("m");
        const mark = main.firstElementChild;
        return {
          body: [...document.body.children].map((element) => element.tagName.toLowerCase()),
          script: document.body.lastElementChild.getAttribute("src"),
          scripts: document.scripts.length,
          styles: document.querySelectorAll("style").length,
          style_in_head: document.head.querySelector("style")?.nonce.length > 0,
          main_hidden: main.hidden,
          panel: [...main.children].map((element) => {
            const id = element.id ? `#${element.id}` : "";
            const kind = element.hasAttribute("class") ? `.${element.getAttribute("class")}` : "";
            return `${element.tagName.toLowerCase()}${id}${kind}`;
          }),
          mark: [mark.getAttribute("role"), mark.getAttribute("aria-label"), mark.getAttribute("viewBox")],
          button_type: document.getElementById("b").type,
          inline_attributes: [...document.querySelectorAll("*")].flatMap((element) =>
            [...element.attributes].map((attribute) => attribute.name).filter((name) => name === "style" || name.startsWith("on")),
          ),
          mark_color: getComputedStyle(mark).color,
          body_background: getComputedStyle(document.body).backgroundImage,
        };
      });
      assert.deepEqual(shape, {
        body: ["main", "script"],
        script: "start.js",
        scripts: 1,
        styles: 1,
        style_in_head: true,
        main_hidden: true,
        panel: ["svg.mark", "p.eyebrow", "h1#h", "p#t.text", "button#b"],
        mark: ["img", "Kestmor", "0 0 100 100"],
        button_type: "button",
        inline_attributes: [],
        mark_color: "rgb(255, 255, 255)",
        body_background: "radial-gradient(at 50% 38%, rgb(22, 24, 23) 0%, rgb(10, 11, 11) 62%)",
      });
    });
  });

  test("the harness reports a policy violation as a problem", async () => {
    const session_problems = [];
    await assert.rejects(
      with_session(browser, {}, async ({ page, service, problems }) => {
        service.behaviour = "hold";
        await page.goto(START_PAGE);
        await page.evaluate(() => {
          const script = document.createElement("script");
          script.textContent = "document.title = 'injected'";
          document.body.append(script);
        });
        // Chromium logs the violation before it dispatches the event; wait for both.
        for (let tries = 0; tries < 250 && !problems.some((text) => text.startsWith("policy violation")); tries++) {
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
        session_problems.push(...problems);
      }),
      /no policy violation/,
    );
    assert.match(session_problems.join("\n"), /^policy violation: script-src/m);
    assert.match(session_problems.join("\n"), /^console: .*Content Security Policy/m);
  });
});
