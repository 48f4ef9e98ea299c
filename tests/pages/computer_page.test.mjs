// The Computer page as it stands until the real one comes: it names itself in the web view's language and
// takes the host's hook calls without doing anything, counting them for the tests.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launch_chromium } from "./support/chromium.mjs";
import { APP_ORIGIN } from "./support/local_pages.mjs";
import { with_session } from "./support/page_session.mjs";

const COMPUTER_PAGE = `${APP_ORIGIN}/computer.html`;
const ENGLISH = { lang: "en", later: "The Computer window comes in a later version." };
const GERMAN = { lang: "de", later: "Das Computer-Fenster kommt in einer späteren Version." };

let browser;
before(async () => {
  browser = await launch_chromium();
});
after(async () => {
  await browser?.close();
});

describe("computer page", () => {
  const cases = [
    ["English web view", { locale: "en-US" }, ENGLISH],
    ["German web view", { locale: "de-DE" }, GERMAN],
    ["language DE-ch", { language: "DE-ch" }, GERMAN],
    ["language de_DE (the underscore is part of the word)", { language: "de_DE" }, ENGLISH],
    ["no language", { language: undefined }, ENGLISH],
  ];
  for (const [label, options, texts] of cases) {
    test(`${label}: the heading and the line in its language`, async () => {
      await with_session(browser, options, async ({ page }) => {
        await page.goto(COMPUTER_PAGE);
        assert.equal(await page.evaluate(() => document.documentElement.lang), texts.lang);
        assert.equal(await page.textContent("h1"), "Kestmor Computer");
        assert.equal(await page.textContent("#later"), texts.later);
      });
    });
  }

  test("the hooks take the host's calls guarded as the host makes them, and count them", async () => {
    await with_session(browser, { locale: "en-US" }, async ({ page }) => {
      await page.goto(COMPUTER_PAGE);
      const seen = await page.evaluate(() => {
        window.__kmrDrag && window.__kmrDrag(true, 50);
        window.__kmrDrag && window.__kmrDrag(false, 0);
        window.__kmrDrag && window.__kmrDrag(false, 0);
        window.__kmrDrop && window.__kmrDrop([{ path: "/a", name: "a", dir: false, size: 1, image: false }]);
        window.__kmr && window.__kmr({ type: "started" }, "/p");
        return { ...window.__kmrSeen };
      });
      assert.deepEqual(seen, { __kmr: 1, __kmrDrag: 3, __kmrDrop: 1 });
    });
  });
});
