// The capture page: regions dragged on the frozen screen, sent to a fake command bridge as fractions of the
// window. Every case runs the served page under its real policy in a window of 800 by 500 CSS pixels.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launch_chromium } from "./support/chromium.mjs";
import {
  answer,
  answer_once,
  bridge_calls,
  called_commands,
  install_fake_bridge,
  release,
} from "./support/fake_bridge.mjs";
import { APP_ORIGIN } from "./support/local_pages.mjs";
import { with_session } from "./support/page_session.mjs";
import { png_data_url } from "./support/pictures.mjs";

const CAPTURE_PAGE = `${APP_ORIGIN}/capture.html`;
const WIDTH = 800;
const HEIGHT = 500;
const FROZEN = png_data_url([40, 80, 160], 16);

const ENGLISH = {
  lang: "en",
  start: "Drag over the part you mean, several one after another. A click takes the whole screen, Esc cancels.",
  one: "1 part. Drag more or press Enter.",
  two: "2 parts. Drag more or press Enter.",
  seven: "7 parts. Drag more or press Enter.",
  limit: "At most 8 parts. Enter takes them.",
  done: "Done",
};
const GERMAN = {
  lang: "de",
  start: "Bereich aufziehen, auch mehrere nacheinander. Klick nimmt den ganzen Bildschirm, Esc bricht ab.",
  one: "1 Bereich. Weitere aufziehen oder Enter.",
  two: "2 Bereiche. Weitere aufziehen oder Enter.",
  seven: "7 Bereiche. Weitere aufziehen oder Enter.",
  limit: "Höchstens 8 Bereiche. Enter übernimmt sie.",
  done: "Fertig",
};

// A region of 400 by 250 CSS pixels whose corners are at a tenth and at six tenths of the window.
const REGION = { left: 80, top: 50, width: 400, height: 250 };
const REGION_FRACTIONS = { x0: 0.1, y0: 0.1, x1: 0.6, y1: 0.6 };
const WHOLE_SCREEN = { x0: 0, y0: 0, x1: 1, y1: 1 };

let browser;
before(async () => {
  browser = await launch_chromium();
});
after(async () => {
  await browser?.close();
});

// Opens the page with the fake bridge (unless `bridge` is false): the frozen screen is there, and every region
// is answered with one shot unless `answers` says otherwise.
async function open_capture({ context, page }, { answers = {}, bridge = true } = {}) {
  if (bridge) {
    await install_fake_bridge(context, {
      capture_image: { result: FROZEN },
      capture_finish: { result: 1 },
      ...answers,
    });
  }
  await page.setViewportSize({ width: WIDTH, height: HEIGHT });
  await page.goto(CAPTURE_PAGE);
}

function capture_state(page) {
  return page.evaluate(() => {
    const element = (id) => document.getElementById(id);
    const rectangle = (node) => {
      const { left, top, width, height } = node.getBoundingClientRect();
      return { left, top, width, height };
    };
    return {
      hint: element("hint").textContent,
      done_shown: !element("done").hidden,
      dim_shown: !element("dim").hidden,
      selecting: !element("sel").hidden,
      parts: [...document.querySelectorAll(".part")].map((part) => ({
        number: part.textContent,
        ...rectangle(part),
      })),
    };
  });
}

async function calls_of(page, command) {
  return (await bridge_calls(page)).filter((call) => call.command === command).map((call) => call.args);
}

async function drag(page, [from_x, from_y], [to_x, to_y]) {
  await page.mouse.move(from_x, from_y);
  await page.mouse.down();
  await page.mouse.move(to_x, to_y, { steps: 4 });
  await page.mouse.up();
}

// Drags `region`, has the host answer that it now holds `answer_count` shots and waits until the page took it.
async function take_region(page, answer_count, region = REGION) {
  await answer_once(page, "capture_finish", { result: answer_count });
  const finishes = (await calls_of(page, "capture_finish")).length;
  await drag(page, [region.left, region.top], [region.left + region.width, region.top + region.height]);
  await page.waitForFunction(
    (n) => window.__kestmorTestBridge.calls.filter((call) => call.command === "capture_finish").length === n,
    finishes + 1,
  );
  await settled(page);
}

// Lets the answers already given reach the page: a timer task runs after every settled promise before it.
function settled(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

function wait_for_command(page, command, count = 1) {
  return page.waitForFunction(
    ([name, n]) => window.__kestmorTestBridge.calls.filter((call) => call.command === name).length >= n,
    [command, count],
  );
}

const START_STATE = { dim_shown: true, selecting: false, done_shown: false, parts: [] };

describe("capture page", () => {
  describe("languages", () => {
    const cases = [
      ["English web view", { locale: "en-US" }, ENGLISH],
      ["German web view", { locale: "de-DE" }, GERMAN],
      ["language DE-ch", { language: "DE-ch" }, GERMAN],
      ["language de_DE (the underscore is part of the word)", { language: "de_DE" }, ENGLISH],
      ["language dex", { language: "dex" }, ENGLISH],
      ["no language", { language: undefined }, ENGLISH],
    ];
    for (const [label, options, texts] of cases) {
      test(`${label}: every text, from the start to the limit`, async () => {
        await with_session(browser, options, async (session) => {
          await open_capture(session);
          const { page } = session;
          const seen = async () => (await capture_state(page)).hint;
          assert.equal(await page.evaluate(() => document.documentElement.lang), texts.lang);
          assert.equal(await seen(), texts.start);
          assert.equal(await page.textContent("#done"), texts.done);
          const hints = [];
          for (const count of [1, 2, 7, 8]) {
            await take_region(page, count);
            hints.push(await seen());
          }
          assert.deepEqual(hints, [texts.one, texts.two, texts.seven, texts.limit]);
        });
      });
    }

    test("outside the app (no bridge) the page shows its texts and handles nothing", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session, { bridge: false });
        const { page } = session;
        assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
        await page.mouse.move(100, 100);
        await page.mouse.down();
        await page.mouse.move(300, 300);
        assert.deepEqual(await capture_state(page), { hint: ENGLISH.start, ...START_STATE });
        await page.mouse.up();
        await page.keyboard.press("Enter");
        await page.keyboard.press("Escape");
        const menu_suppressed = await page.evaluate(() => {
          const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
          document.body.dispatchEvent(menu);
          return menu.defaultPrevented;
        });
        assert.equal(menu_suppressed, false);
        assert.equal(await page.getAttribute("#bg", "src"), null);
      });
    });
  });

  describe("the frozen screen", () => {
    test("is the picture that capture_image answers, under the veil", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await page.waitForFunction(() => document.getElementById("bg").naturalWidth === 16);
        assert.equal(await page.getAttribute("#bg", "src"), FROZEN);
        const shown = await page.evaluate(() => {
          const { left, top, width, height } = document.getElementById("bg").getBoundingClientRect();
          return { left, top, width, height };
        });
        assert.deepEqual(shown, { left: 0, top: 0, width: WIDTH, height: HEIGHT }, "stretched over the window");
        assert.deepEqual(await capture_state(page), { hint: ENGLISH.start, ...START_STATE });
        assert.deepEqual(await called_commands(page), ["capture_image"]);
      });
    });

    test("a failed capture_image cancels the capture at once", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session, { answers: { capture_image: { error: "no capture" } } });
        const { page } = session;
        await wait_for_command(page, "capture_cancel");
        assert.deepEqual(await bridge_calls(page), [
          { command: "capture_image", args: {} },
          { command: "capture_cancel", args: {} },
        ]);
      });
    });
  });

  describe("dragging a region", () => {
    const { left, top, width, height } = REGION;
    const right = left + width;
    const bottom = top + height;
    const directions = [
      ["top-left to bottom-right", [left, top], [right, bottom]],
      ["right to left", [right, top], [left, bottom]],
      ["bottom to top", [left, bottom], [right, top]],
      ["bottom-right to top-left", [right, bottom], [left, top]],
    ];
    for (const [label, from, to] of directions) {
      test(`${label}: the host gets the region's fractions and the page numbers the part`, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_capture(session, { answers: { capture_finish: { hold: true } } });
          const { page } = session;
          await page.mouse.move(...from);
          await page.mouse.down();
          const pressed = await capture_state(page);
          assert.equal(pressed.dim_shown, false, "the veil gives way to the selection");
          assert.equal(pressed.selecting, true);
          await page.mouse.move(...to, { steps: 4 });
          const selection = await page.evaluate(() => {
            const { left, top, width, height } = document.getElementById("sel").getBoundingClientRect();
            return { left, top, width, height };
          });
          assert.deepEqual(selection, REGION);
          await page.mouse.up();
          assert.deepEqual(await calls_of(page, "capture_finish"), [REGION_FRACTIONS]);

          await release(page, "capture_finish", { result: 1 });
          await settled(page);
          assert.deepEqual(await capture_state(page), {
            hint: ENGLISH.one,
            done_shown: true,
            dim_shown: false,
            selecting: false,
            parts: [{ number: "1", ...REGION }],
          });
        });
      });
    }

    test("the badge sits centred on the region's top-left corner", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await take_region(page, 1);
        const badge = await page.evaluate(() => {
          const { left, top, width, height } = document.querySelector(".part .badge").getBoundingClientRect();
          return { x: left + width / 2, y: top + height / 2, width, height };
        });
        assert.deepEqual(badge, { x: REGION.left, y: REGION.top, width: 22, height: 22 });
      });
    });

    test("several regions get their numbers in turn, and Enter ends the capture with them", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        const second = { left: 400, top: 300, width: 200, height: 100 };
        await take_region(page, 1);
        await take_region(page, 2, second);
        assert.deepEqual(await calls_of(page, "capture_finish"), [
          REGION_FRACTIONS,
          { x0: 0.5, y0: 0.6, x1: 0.75, y1: 0.8 },
        ]);
        assert.deepEqual(await capture_state(page), {
          hint: ENGLISH.two,
          done_shown: true,
          dim_shown: false,
          selecting: false,
          parts: [
            { number: "1", ...REGION },
            { number: "2", ...second },
          ],
        });
        await page.keyboard.press("Enter");
        assert.deepEqual(await called_commands(page), [
          "capture_image",
          "capture_finish",
          "capture_finish",
          "capture_done",
        ]);
      });
    });

    test("a region past the limit: the host answers 8 again, no part is drawn and the hint names the limit", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await take_region(page, 7);
        await take_region(page, 8, { left: 300, top: 200, width: 100, height: 100 });
        await take_region(page, 8, { left: 500, top: 300, width: 100, height: 100 });
        const state = await capture_state(page);
        assert.deepEqual(state.parts.map((part) => part.number), ["7", "8"]);
        assert.equal(state.hint, ENGLISH.limit);
        assert.equal(state.done_shown, true);
      });
    });

    test("a 6 by 6 drag is a region; refused as too small, the page stays as it was", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session, { answers: { capture_finish: { error: "too small" } } });
        const { page } = session;
        await drag(page, [400, 250], [406, 256]);
        await wait_for_command(page, "capture_finish");
        await settled(page);
        assert.deepEqual(await calls_of(page, "capture_finish"), [{ x0: 0.5, y0: 0.5, x1: 0.5075, y1: 0.512 }]);
        assert.deepEqual(await capture_state(page), { hint: ENGLISH.start, ...START_STATE });
        assert.deepEqual(await called_commands(page), ["capture_image", "capture_finish"]);

        await take_region(page, 1);
        assert.equal((await capture_state(page)).parts.length, 1, "the user can drag again");
      });
    });

    test("a refused region after a shot keeps the veil away and the hint as it was", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await take_region(page, 1);
        const before_refusal = await capture_state(page);
        await answer(page, "capture_finish", { error: "too small" });
        await drag(page, [600, 400], [700, 450]);
        await wait_for_command(page, "capture_finish", 2);
        await settled(page);
        assert.deepEqual(await capture_state(page), before_refusal);
      });
    });
  });

  describe("clicks and finishing", () => {
    // Each case: what the user does, the shots taken before, and the commands that follow capture_image.
    const cases = [
      ["a click with no region takes the whole screen", 0, [[200, 200], [200, 200]], ["capture_finish", "capture_done"]],
      ["a 5 by 200 drag with no region is a click", 0, [[200, 100], [205, 300]], ["capture_finish", "capture_done"]],
      ["a 200 by 5 drag with no region is a click", 0, [[100, 200], [300, 205]], ["capture_finish", "capture_done"]],
      ["a 5 by 200 drag after a region ends the capture with it", 1, [[200, 100], [205, 300]], ["capture_finish", "capture_done"]],
    ];
    for (const [label, shots, [from, to], commands] of cases) {
      test(label, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_capture(session);
          const { page } = session;
          if (shots > 0) await take_region(page, shots);
          await drag(page, from, to);
          await wait_for_command(page, "capture_done");
          assert.deepEqual((await called_commands(page)).slice(1), commands);
          const finishes = await calls_of(page, "capture_finish");
          assert.deepEqual(finishes.at(-1), shots > 0 ? REGION_FRACTIONS : WHOLE_SCREEN);
          const state = await capture_state(page);
          assert.equal(state.selecting, false);
          assert.equal(state.dim_shown, shots === 0, "the veil comes back while nothing was taken");
        });
      });
    }

    test("a whole-screen shot that fails cancels the capture", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session, { answers: { capture_finish: { error: "grab failed" } } });
        const { page } = session;
        await page.keyboard.press("Enter");
        await wait_for_command(page, "capture_cancel");
        assert.deepEqual((await bridge_calls(page)).slice(1), [
          { command: "capture_finish", args: WHOLE_SCREEN },
          { command: "capture_cancel", args: {} },
        ]);
      });
    });

    test("a click on Done ends the capture once, and starts no region", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await take_region(page, 1);
        await page.click("#done");
        await wait_for_command(page, "capture_done");
        await page.keyboard.press("Escape");
        await wait_for_command(page, "capture_cancel");
        assert.deepEqual((await called_commands(page)).slice(1), ["capture_finish", "capture_done", "capture_cancel"]);
      });
    });

    test("Enter on the focused Done button ends the capture once", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await take_region(page, 1);
        await page.focus("#done");
        await page.keyboard.press("Enter");
        await page.keyboard.press("Escape");
        await wait_for_command(page, "capture_cancel");
        assert.deepEqual((await called_commands(page)).slice(1), ["capture_finish", "capture_done", "capture_cancel"]);
      });
    });

    test("Escape cancels", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session, { answers: { capture_cancel: { error: "not allowed" } } });
        const { page } = session;
        await page.keyboard.press("Escape");
        await wait_for_command(page, "capture_cancel");
        assert.deepEqual(await called_commands(page), ["capture_image", "capture_cancel"]);
      });
    });

    test("a right click suppresses the menu and cancels, and starts no region", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await page.evaluate(() => {
          document.addEventListener("contextmenu", (event) => {
            window.__menuSuppressed = event.defaultPrevented;
          });
        });
        await page.mouse.move(100, 100);
        await page.mouse.down({ button: "right" });
        await page.mouse.move(300, 300, { steps: 4 });
        await page.mouse.up({ button: "right" });
        await wait_for_command(page, "capture_cancel");
        assert.equal(await page.evaluate(() => window.__menuSuppressed), true);
        assert.deepEqual(await called_commands(page), ["capture_image", "capture_cancel"]);
        assert.deepEqual(await capture_state(page), { hint: ENGLISH.start, ...START_STATE });
      });
    });
  });

  describe("busy while a region is on its way", () => {
    test("no region starts and Enter and Done do nothing until the answer; then they work", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session);
        const { page } = session;
        await take_region(page, 1);
        await answer_once(page, "capture_finish", { hold: true });
        await drag(page, [500, 300], [700, 450]);
        await wait_for_command(page, "capture_finish", 2);

        await page.mouse.move(100, 300);
        await page.mouse.down();
        await page.mouse.move(300, 450, { steps: 4 });
        assert.equal((await capture_state(page)).selecting, false, "no selection while busy");
        await page.mouse.up();
        await page.keyboard.press("Enter");
        await page.click("#done");
        await settled(page);
        assert.deepEqual((await called_commands(page)).slice(1), ["capture_finish", "capture_finish"]);

        await release(page, "capture_finish", { result: 2 });
        await settled(page);
        assert.equal((await capture_state(page)).hint, ENGLISH.two);
        await page.keyboard.press("Enter");
        await wait_for_command(page, "capture_done");
        assert.deepEqual((await called_commands(page)).slice(1), ["capture_finish", "capture_finish", "capture_done"]);
      });
    });

    const escapes = [
      ["a region", async (page) => drag(page, [100, 100], [300, 300])],
      ["the whole screen", async (page) => page.keyboard.press("Enter")],
    ];
    for (const [label, start] of escapes) {
      test(`Escape cancels at once while ${label} is on its way`, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_capture(session, { answers: { capture_finish: { hold: true } } });
          const { page } = session;
          await start(page);
          await wait_for_command(page, "capture_finish");
          await page.keyboard.press("Escape");
          await wait_for_command(page, "capture_cancel");
          assert.deepEqual(await called_commands(page), ["capture_image", "capture_finish", "capture_cancel"]);
        });
      });
    }

    test("a whole-screen finish on its way ignores a second Enter and click", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session, { answers: { capture_finish: { hold: true } } });
        const { page } = session;
        await page.keyboard.press("Enter");
        await wait_for_command(page, "capture_finish");
        await page.keyboard.press("Enter");
        await page.mouse.click(200, 200);
        await settled(page);
        assert.deepEqual(await calls_of(page, "capture_finish"), [WHOLE_SCREEN]);
        await release(page, "capture_finish", { result: 1 });
        await wait_for_command(page, "capture_done");
        assert.deepEqual(await called_commands(page), ["capture_image", "capture_finish", "capture_done"]);
      });
    });

    test("a drag that ends while Enter's whole-screen finish is on its way sends no second request", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_capture(session, { answers: { capture_finish: { hold: true } } });
        const { page } = session;
        await page.mouse.move(100, 100);
        await page.mouse.down();
        await page.mouse.move(300, 300, { steps: 4 });
        await page.keyboard.press("Enter");
        await page.mouse.up();
        await settled(page);
        assert.deepEqual(await calls_of(page, "capture_finish"), [WHOLE_SCREEN]);
        assert.equal((await capture_state(page)).selecting, false);
      });
    });
  });
});
