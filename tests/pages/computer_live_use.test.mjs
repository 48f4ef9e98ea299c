// The Computer page in the situations of daily use that the other files do not reach: a log whose beginning
// was trimmed away, cards that arrive while the user types, sends in flight, bursts of output, event ids
// named like object members, events out of order, small windows and the header's layout. Every case opens
// one running folder over the fake command bridge and hands the agent's events to the page's hook.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launch_chromium } from "./support/chromium.mjs";
import { answer, bridge_calls, install_fake_bridge, release } from "./support/fake_bridge.mjs";
import { APP_ORIGIN } from "./support/local_pages.mjs";
import { with_session } from "./support/page_session.mjs";

const COMPUTER_PAGE = `${APP_ORIGIN}/computer.html`;
const FOLDER = "/home/ada/shop";
const READY = {
  type: "ready",
  sessions: [],
  commands: [{ name: "review", description: "Review" }],
  models: [{ id: "m1", name: "Model One" }],
  model: "m1",
  email: "ada@example.com",
  mode: "forge",
};

let browser;
before(async () => {
  browser = await launch_chromium();
});
after(async () => {
  await browser?.close();
});

// Opens the page on one running folder. With a `log`, the agent runs already and the log is replayed;
// without one, the page starts the agent and gets "started" and "ready" as live events.
async function open_page({ context, page }, { log = null, size = { width: 1120, height: 760 }, german = false } = {}) {
  await install_fake_bridge(context, {
    computer_state: { result: { folders: [{ path: FOLDER, running: true }], german, platform: "linux", log } },
    computer_start: { result: log === null },
    computer_send: { result: null },
  });
  await page.setViewportSize(size);
  await page.goto(COMPUTER_PAGE);
  if (log === null) {
    await page.waitForFunction(() => window.__kestmorTestBridge.calls.some((call) => call.command === "computer_start"));
    await events(page, [{ type: "started", folder: FOLDER }, READY]);
  }
  await page.waitForFunction(() => document.getElementById("emptyH").textContent !== "" || !document.getElementById("chat").hidden);
}

function events(page, list) {
  return page.evaluate(
    ([entries, folder]) => {
      for (const event of entries) window.__kmr(event, folder);
    },
    [list, FOLDER],
  );
}

// Waits for the next frame and a moment after it, when the page has drawn what arrived.
const next_frame = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 20))));

async function sent(page) {
  return (await bridge_calls(page)).filter((call) => call.command === "computer_send").map((call) => call.args.msg);
}

const feed_texts = (page) => page.$$eval("#items > *", (items) => items.map((item) => item.textContent));

describe("a log whose beginning was trimmed", () => {
  test("shows the conversation it still holds, and opening the folder again replays it once, not on top", async () => {
    const log = [
      { type: "settings", mode: "auto", cost_usd: 1.5 },
      { type: "user", text: "build it" },
      { type: "message", text: "Built." },
      { type: "shell.start", id: "s1", command: "make" },
      { type: "shell.output", id: "s1", text: "cc main.c\n" },
      { type: "shell.end", id: "s1", ok: true, summary: "exit 0" },
    ];
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session, { log });
      await page.waitForSelector("#chat:not([hidden])");
      assert.equal(await page.isVisible("#head"), true, "the header with its menu shows");
      assert.equal(await page.isVisible("#hChatsRow"), true);
      assert.equal(await page.$eval("#modes button.on", (button) => button.dataset.m), "auto");
      const first = await feed_texts(page);
      assert.equal(first.length, 3);
      assert.ok((await sent(page)).some((msg) => msg.type === "commands"), "the commands are asked for");

      for (let round = 0; round < 2; round += 1) {
        await page.click("#folders .row");
        await page.waitForFunction(
          (count) => window.__kestmorTestBridge.calls.filter((call) => call.command === "computer_state" && call.args.folder).length === count,
          round + 2,
        );
        await next_frame(page);
        assert.deepEqual(await feed_texts(page), first, `replay ${round + 2}`);
      }
    });
  });

  test("a log that still decides the state keeps its panel", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      await open_page(session, { log: [{ type: "notice", text: "x" }, { type: "auth.needed" }] });
      assert.equal(await session.page.textContent("#emptyH"), "Connect your Kestmor account");
      assert.equal(await session.page.isHidden("#head"), true);
    });
  });
});

describe("the composer keeps what the user is doing", () => {
  test("a card arriving while the user types does not take the focus; Shift+Tab reaches it", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await events(page, [{ type: "turn.started" }]);
      await page.focus("#q");
      await page.keyboard.type("READM");
      await events(page, [{ type: "approval", id: "a1", title: "Run: rm -rf build && npm publish" }]);
      await page.keyboard.type("E");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.__kestmorTestBridge.calls.some((call) => call.command === "computer_send" && call.args.msg.type === "prompt"));
      const messages = await sent(page);
      assert.deepEqual(messages.filter((msg) => msg.type === "approval"), [], "nothing was approved");
      assert.deepEqual(messages.filter((msg) => msg.type === "prompt").map((msg) => msg.text), ["README"]);
      assert.equal(await page.evaluate(() => document.activeElement.id), "q");

      await events(page, [{ type: "ask", id: "q1", question: "Which one?" }]);
      assert.equal(await page.evaluate(() => document.activeElement.id), "q", "a question does not take it either");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest(".card"))), true);
    });
  });

  test("with the composer idle and empty, a card still takes the focus", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await page.evaluate(() => document.activeElement.blur());
      await events(page, [{ type: "approval", id: "a1", title: "Edit a.txt" }]);
      await page.waitForFunction(() => document.activeElement?.textContent === "Yes");
    });
  });

  test("the text area empties as the message leaves; a second Enter in flight sends nothing; a failure gives the text back", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await answer(page, "computer_send", { hold: true });
      await page.focus("#q");
      await page.keyboard.type("first");
      await page.keyboard.press("Enter");
      assert.equal(await page.inputValue("#q"), "", "emptied as it leaves");
      await page.keyboard.type("second");
      await page.keyboard.press("Enter");
      assert.equal((await sent(page)).length, 1, "the Enter in flight sent nothing");
      await release(page, "computer_send", { result: null });
      await next_frame(page);
      assert.equal(await page.inputValue("#q"), "second", "what was typed meanwhile stays");

      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.__kestmorTestBridge.calls.filter((call) => call.command === "computer_send").length === 2);
      await page.keyboard.type("third");
      await release(page, "computer_send", { error: "not running" });
      await page.waitForFunction(() => document.querySelector("#items .err")?.textContent === "not running");
      assert.equal(await page.inputValue("#q"), "second\nthird", "the failed text comes back before what was typed since");
    });
  });

  test("Ctrl+Shift+Z in a text field is the field's redo; elsewhere it sends /undo", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await page.focus("#q");
      await page.keyboard.type("abc");
      await page.keyboard.press("Control+Z");
      await page.keyboard.press("Control+Shift+Z");
      assert.equal(await page.inputValue("#q"), "abc");
      assert.deepEqual((await sent(page)).filter((msg) => msg.type === "command"), []);
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press("Control+Shift+Z");
      await page.waitForFunction(() => window.__kestmorTestBridge.calls.some((call) => call.args?.msg?.text === "/undo"));
    });
  });

  test("a word longer than any mention asks for no file suggestions", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      for (const [word, shown] of [["@src/ma", true], [`@${"x".repeat(5000)}`, false]]) {
        await page.evaluate((value) => {
          const q = document.getElementById("q");
          q.focus();
          q.value = value;
          q.setSelectionRange(value.length, value.length);
        }, word);
        await events(page, [{ type: "files", items: ["src/main.c"] }]);
        assert.equal(await page.isVisible("#pop"), shown, word.slice(0, 10));
        await page.keyboard.press("Escape");
      }
    });
  });
});

describe("live events", () => {
  test("a burst of output within a frame is one change of its box and reads no layout per event", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await events(page, [{ type: "shell.start", id: "b", command: "make -j8" }]);
      const counted = await page.evaluate((folder) => {
        const step = document.querySelector("#items .step.shell");
        let changes = 0;
        new MutationObserver((records) => {
          changes += records.length;
        }).observe(step, { childList: true, subtree: true, characterData: true });
        let reads = 0;
        for (const name of ["scrollHeight", "clientHeight", "scrollTop"]) {
          const own = Object.getOwnPropertyDescriptor(Element.prototype, name);
          Object.defineProperty(Element.prototype, name, {
            configurable: true,
            get() {
              reads += 1;
              return own.get.call(this);
            },
            set: own.set,
          });
        }
        for (let n = 1; n <= 500; n += 1) {
          window.__kmr({ type: "shell.output", id: "b", text: `line ${n}\n` }, folder);
          window.__kmr({ type: "notice", text: `note ${n}` }, folder);
        }
        const during = reads;
        return new Promise((resolve) =>
          requestAnimationFrame(() => setTimeout(() => resolve({ during, changes, text: step.querySelector("pre.out").textContent }), 0)),
        );
      }, FOLDER);
      assert.equal(counted.during, 0, "no layout was read while the events came in");
      assert.ok(counted.changes <= 2, `the output box changed ${counted.changes} times`);
      assert.ok(counted.text.startsWith("line 1\n") && counted.text.endsWith("line 500\n"));
      const scrolled = await page.$eval("#feed", (feed) => feed.scrollHeight - feed.scrollTop - feed.clientHeight);
      assert.ok(scrolled < 2, `the feed follows its end (${scrolled} px left)`);
    });
  });

  test("a reader who scrolled up stays where they are; back at the bottom, the feed follows again", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await events(page, Array.from({ length: 80 }, (_, n) => ({ type: "notice", text: `n${n}` })));
      await next_frame(page);
      await page.$eval("#feed", (feed) => {
        feed.scrollTop = 100;
      });
      await next_frame(page);
      await events(page, [{ type: "notice", text: "more" }]);
      await next_frame(page);
      assert.equal(await page.$eval("#feed", (feed) => feed.scrollTop), 100);
      await page.$eval("#feed", (feed) => {
        feed.scrollTop = feed.scrollHeight;
      });
      await next_frame(page);
      await events(page, [{ type: "notice", text: "end" }]);
      await next_frame(page);
      const left = await page.$eval("#feed", (feed) => feed.scrollHeight - feed.scrollTop - feed.clientHeight);
      assert.ok(left < 2, `${left} px left`);
    });
  });

  test("ids named like object members are ids like any other", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      const errors = [];
      page.on("console", (message) => {
        if (message.type() === "error") errors.push(message.text());
      });
      await open_page(session);
      await events(page, [
        { type: "tool.start", id: "constructor", name: "read" },
        { type: "tool.end", id: "constructor", ok: true, summary: "read 1" },
        { type: "tool.start", id: "other", name: "grep" },
        { type: "tool.end", id: "toString", ok: true, summary: "grep 2" },
        { type: "shell.start", id: "__proto__", command: "ls" },
        { type: "shell.output", id: "__proto__", text: "a.txt\n" },
        { type: "shell.end", id: "__proto__", ok: true, summary: "exit 0" },
        { type: "approval", id: "toString", title: "Edit" },
        { type: "answered", id: "toString" },
        { type: "answered", id: "hasOwnProperty" },
      ]);
      await next_frame(page);
      assert.deepEqual(errors, []);
      assert.deepEqual(await page.$$eval("#items .step", (steps) => steps.map((step) => step.className)), [
        "step ok",
        "step ok",
        "step shell ok",
      ]);
      assert.equal(await page.isHidden("#stop"), true, "the shell's end ended the busy state");
      assert.equal(await page.$eval("#items .card", (card) => card.classList.contains("done")), true);
      assert.deepEqual(await page.evaluate(() => ["running", "summary", "text"].filter((name) => name in Object)), []);
    });
  });

  test("events out of order: a late delta, late output, an answer before its card", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await events(page, [
        { type: "turn.started" },
        { type: "delta", text: "Hello" },
        { type: "message", text: "Hello world" },
        { type: "delta", text: "Hello wor" },
        { type: "turn.completed" },
        { type: "shell.start", id: "s", command: "ls" },
        { type: "shell.output", id: "s", text: "a\n" },
        { type: "shell.end", id: "s", ok: true, summary: "exit 0", output: "a\n" },
        { type: "shell.output", id: "s", text: "late\n" },
        { type: "answered", id: "c1" },
        { type: "approval", id: "c1", title: "Edit b.txt" },
      ]);
      await next_frame(page);
      assert.deepEqual(await page.$$eval("#items .msg.bot", (bots) => bots.map((bot) => bot.querySelector(".md").textContent)), ["Hello world"]);
      assert.deepEqual(await page.$$eval("#items .step.shell pre.out", (outs) => outs.map((out) => out.textContent)), ["a\n"]);
      assert.deepEqual(await page.$eval("#items .card", (card) => [card.classList.contains("done"), card.querySelectorAll("button").length]), [true, 0]);
      await events(page, [{ type: "turn.started" }, { type: "delta", text: "Hel" }]);
      await next_frame(page);
      assert.equal(await page.$$eval("#items .msg.bot", (bots) => bots.length), 2, "a new turn's answer shows");
    });
  });
});

describe("layout", () => {
  test("at 720 x 480 the menu's last entries can be reached and the pick panel starts in view", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session, { size: { width: 720, height: 480 } });
      await page.click("#more");
      const stop = page.getByRole("button", { name: "Stop the agent in this folder" });
      await stop.scrollIntoViewIfNeeded();
      const box = await stop.boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= 480, `the last entry at ${box.y}`);
      const menu = await page.$eval("#menu", (element) => element.getBoundingClientRect().bottom);
      assert.ok(menu <= 480, `the menu ends at ${menu}`);
    });
    await with_session(browser, { locale: "en-US" }, async ({ context, page }) => {
      await install_fake_bridge(context, { computer_state: { result: { folders: [] } } });
      await page.setViewportSize({ width: 720, height: 480 });
      await page.goto(COMPUTER_PAGE);
      await page.waitForFunction(() => document.getElementById("emptyH").textContent !== "");
      const [logo, area] = await page.evaluate(() => [
        document.querySelector("#empty .panel > svg").getBoundingClientRect().top,
        document.getElementById("empty").getBoundingClientRect().top,
      ]);
      assert.ok(logo >= area, `the logo at ${logo}, the panel area at ${area}`);
    });
  });

  test("at 1120 x 760 the header is one line in both languages and a long folder name stays readable; the key field, chips and dialogs look right", async () => {
    for (const german of [false, true]) {
      await with_session(browser, { locale: german ? "de-DE" : "en-US" }, async (session) => {
        const { page } = session;
        await open_page(session, { german });
        await events(page, [{ type: "settings", mode: "forge", levels: ["low", "high"], reasoning: "low", vault: null, cost_usd: 0.25 }]);
        const middles = await page.$$eval("#head > :not([hidden]):not(#menu)", (parts) =>
          parts.map((part) => {
            const box = part.getBoundingClientRect();
            return box.top + box.height / 2;
          }),
        );
        assert.ok(Math.max(...middles) - Math.min(...middles) < 3, `one line: ${middles}`);
      });
    }
    // A long folder name keeps a readable part of itself on that line: the path gives way first.
    await with_session(browser, { locale: "en-US" }, async ({ context, page }) => {
      const folder = "/home/ada/projects/kestmor-desktop-companion";
      const state = { folders: [{ path: folder, running: true }], german: false, platform: "linux", log: [{ type: "started" }, READY] };
      await install_fake_bridge(context, { computer_state: { result: state }, computer_start: { result: false } });
      await page.setViewportSize({ width: 1120, height: 760 });
      await page.goto(COMPUTER_PAGE);
      await page.waitForFunction(() => !document.getElementById("chat").hidden);
      const [name, path] = await page.$$eval("#fname, #fpathBox", (parts) => parts.map((part) => part.getBoundingClientRect().width));
      assert.ok(name >= 100 && name > 2 * path, `the name ${name} px wide, the path ${path} px`);
    });
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await page.evaluate((folder) => {
        window.__kmr({ type: "rewind.list", items: [{ text: "first", index: 0 }] }, folder);
      }, FOLDER);
      assert.equal(await page.$eval(".veil .dialog", (box) => getComputedStyle(box).outlineStyle), "none");
      await page.keyboard.press("Escape");
      await events(page, [{ type: "auth.needed" }]);
      const width = await page.$eval(".keyform .field", (field) => field.getBoundingClientRect().width);
      assert.ok(width > 300, `the key field is ${width} px wide`);
      const overlay = await page.$eval("#dropzone", (zone) => getComputedStyle(zone).backgroundColor);
      assert.match(overlay, /^rgb\(/, `the drop overlay hides the feed behind it (${overlay})`);
    });
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_page(session);
      await answer(page, "computer_read_dropped", { result: { kind: "text", data: "notes" } });
      const name = `${"quarterly-report-of-the-northern-region-".repeat(3)}.txt`;
      await page.evaluate((item) => window.__kmrDrop([item]), { path: `/tmp/${name}`, name });
      await page.waitForSelector(".docchip");
      const [chip, cross] = await page.$eval(".docchip", (element) => [
        element.getBoundingClientRect().right,
        element.querySelector(".x").getBoundingClientRect().right,
      ]);
      assert.ok(cross <= chip, `the chip's ✕ ends at ${cross}, the chip at ${chip}`);
    });
  });
});
