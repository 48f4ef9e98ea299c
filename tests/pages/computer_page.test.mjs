// The Computer page's frame and conversation view over a fake command bridge: start-up, folders, panels, the
// agent's events as the feed, the Markdown subset, replays and both languages. Every case runs the served page
// under its real policy.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launch_chromium } from "./support/chromium.mjs";
import { answer, answer_once, bridge_calls, install_fake_bridge, release } from "./support/fake_bridge.mjs";
import { APP_ORIGIN } from "./support/local_pages.mjs";
import { with_session } from "./support/page_session.mjs";

const COMPUTER_PAGE = `${APP_ORIGIN}/computer.html`;
const FOLDER = "/home/ada/shop";
const OTHER = "/home/ada/blog";

const READY = {
  type: "ready",
  sessions: [
    { id: "s1", title: "Fix the cart", updated_at: "2026-03-05T10:00:00Z" },
    { id: "s2", title: "", updated_at: "not a date" },
  ],
  commands: [{ name: "review", description: "Review" }],
  presets: {},
  models: [
    { id: "m1", name: "Model One" },
    { id: "m2", name: "Model Two" },
  ],
  model: "m2",
  email: "ada@example.com",
  mode: "scout",
};

let browser;
before(async () => {
  browser = await launch_chromium();
});
after(async () => {
  await browser?.close();
});

// Opens the page with the fake bridge. By default one running folder whose agent already runs and whose log
// brings it to "ready"; `answers` replaces any of the replies.
async function open_computer({ context, page }, { answers = {}, log = [{ type: "started" }, READY] } = {}) {
  const state = { folders: [{ path: FOLDER, running: true }], german: false, platform: "linux", log };
  await install_fake_bridge(context, {
    computer_state: { result: state },
    computer_start: { result: false },
    ...answers,
  });
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.goto(COMPUTER_PAGE);
  await page.waitForFunction(
    () => document.getElementById("emptyH").textContent !== "" || !document.getElementById("chat").hidden,
  );
}

// Hands events to the page's hook as the host does, all of them for `folder` (the open one by default).
function send_events(page, events, folder = FOLDER) {
  return page.evaluate(
    ([list, where]) => {
      for (const event of list) window.__kmr && window.__kmr(event, where);
    },
    [events, folder],
  );
}

// The feed as a list of [class, text] rows, buttons' texts included.
function feed_rows(page) {
  return page.evaluate(() =>
    [...document.getElementById("items").children].map((element) => [element.className, element.textContent]),
  );
}

// What the panel area shows, or null while the conversation area shows.
function panel(page) {
  return page.evaluate(() => {
    const element = (id) => document.getElementById(id);
    if (element("empty").hidden) return null;
    return {
      heading: element("emptyH").textContent,
      text: element("emptyP").textContent,
      buttons: [...element("emptyBody").querySelectorAll("button")].map((button) => button.textContent),
      pre: element("emptyBody").querySelector("pre")?.textContent ?? null,
    };
  });
}

async function calls_of(page, command) {
  return (await bridge_calls(page)).filter((call) => call.command === command).map((call) => call.args);
}

async function sent_messages(page) {
  return (await calls_of(page, "computer_send")).map((args) => args.msg);
}

// Clears the record of bridge calls so that a case sees only the calls its own steps cause.
function forget_calls(page) {
  return page.evaluate(() => window.__kestmorTestBridge.calls.splice(0));
}

function click_button(page, name) {
  return page.getByRole("button", { name, exact: true }).click();
}

// Lets the page's pending promise chains run and a streamed message be drawn (once a frame).
const settle = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 20))));

// Shows `log` twice, each time in a fresh page: once as live events after the agent started, once replayed
// from the folder's log at opening. Answers { live, replay }, each what `look(session, mode)` found.
async function live_and_replayed(browser, log, look) {
  const found = {};
  for (const mode of ["live", "replay"]) {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      if (mode === "replay") {
        await open_computer(session, { log });
      } else {
        await open_computer(session, { log: [], answers: { computer_start: { result: true } } });
        await send_events(session.page, log);
      }
      await settle(session.page);
      found[mode] = await look(session, mode);
    });
  }
  return found;
}

describe("start-up and the folder list", () => {
  test("of the running folders the first waiting or busy one opens, else the first running, else the pick panel", async () => {
    const cases = [
      [
        "second of two running waits",
        [
          { path: "/p/a", running: true },
          { path: "/p/b", running: true, waiting: true },
        ],
        "/p/b",
      ],
      [
        "busy beats plain running",
        [
          { path: "/p/a", running: true },
          { path: "/p/c", running: false, busy: true },
          { path: "/p/b", running: true, busy: true },
        ],
        "/p/b",
      ],
      ["first running", [{ path: "/p/x" }, { path: "/p/a", running: true }, { path: "/p/b", running: true }], "/p/a"],
      ["none runs", [{ path: "/p/a" }], null],
      ["no folders member", undefined, null],
    ];
    for (const [label, folders, opened] of cases) {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_computer(session, {
          answers: { computer_state: { result: { folders, german: false, platform: "linux" } }, computer_start: { result: true } },
        });
        await settle(session.page);
        const starts = await calls_of(session.page, "computer_start");
        if (opened) {
          assert.deepEqual(starts, [{ folder: opened, restart: false }], label);
          assert.deepEqual(await panel(session.page), { heading: opened.slice(3), text: "Starting…", buttons: [], pre: null }, label);
        } else {
          assert.deepEqual(starts, [], label);
          assert.equal((await panel(session.page)).heading, "Work with folders on your computer", label);
        }
      });
    }
  });

  test("without a bridge, or when the first state fails, the pick panel shows with its button and feature grid", async () => {
    for (const bridge of [false, true]) {
      await with_session(browser, { locale: "en-US" }, async ({ context, page }) => {
        if (bridge) await install_fake_bridge(context, { computer_state: { error: "broken" } });
        await page.goto(COMPUTER_PAGE);
        await page.waitForFunction(() => document.getElementById("emptyH").textContent !== "");
        const shown = await panel(page);
        assert.equal(shown.heading, "Work with folders on your computer");
        assert.deepEqual(shown.buttons, ["Choose folder"]);
        const feats = await page.$$eval(".feat b", (titles) => titles.map((title) => title.textContent));
        assert.deepEqual(feats, ["Approvals", "Terminal", "Undo", "Goals", "Web, browser, vault", "Several folders"]);
        assert.equal(await page.isHidden("#head"), true);
      });
    }
  });

  test("the screenshot button shows only on the platforms that capture", async () => {
    for (const [platform, shown] of [["macos", true], ["windows", true], ["linux", false]]) {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_computer(session, { answers: { computer_state: { result: { folders: [], platform } } } });
        assert.equal(await session.page.$eval("#shot", (shot) => !shot.hidden), shown, String(platform));
      });
    }
  });

  test("rows: status dot, last component, the whole path as tooltip, the open one marked", async () => {
    const folders = [
      { path: "/p/waits", running: true, busy: true, waiting: true },
      { path: "/p/works/", running: true, busy: true },
      { path: "C:\\Users\\ada\\runs", running: true },
      { path: "/" },
      "not a record",
    ];
    await with_session(browser, { locale: "en-US" }, async (session) => {
      await open_computer(session, {
        answers: { computer_state: { result: { folders } } , computer_start: { result: true } },
      });
      const rows = await session.page.$$eval("#folders .row", (list) =>
        list.map((row) => [row.querySelector(".dot").className, row.querySelector(".name").textContent, row.title, row.classList.contains("on"), row.getAttribute("role"), row.tabIndex]),
      );
      assert.deepEqual(rows, [
        ["dot waiting", "waits", "/p/waits", true, "button", 0],
        ["dot busy", "works", "/p/works/", false, "button", 0],
        ["dot running", "runs", "C:\\Users\\ada\\runs", false, "button", 0],
        ["dot", "/", "/", false, "button", 0],
        ["dot", "", "", false, "button", 0],
      ]);
    });
  });

  test("removing the open folder shows the pick panel; removing another only redraws the list", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      const both = { folders: [{ path: FOLDER, running: true }, { path: OTHER }], log: [{ type: "started" }, READY] };
      await open_computer(session, { answers: { computer_state: { result: both } } });
      await page.waitForSelector("#chat:not([hidden])");
      await answer(page, "computer_state", { result: { folders: [{ path: FOLDER, running: true }] } });
      await page.hover(`#folders .row[data-path="${OTHER}"]`);
      await page.click(`#folders .row[data-path="${OTHER}"] .x`);
      await settle(page);
      assert.deepEqual(await calls_of(page, "computer_remove_folder"), [{ folder: OTHER }]);
      assert.equal(await panel(page), null, "the conversation stays");
      assert.equal(await page.$$eval("#folders .row", (rows) => rows.length), 1);
      assert.equal((await calls_of(page, "computer_start")).length, 1, "the row's ✕ does not open it");

      await answer(page, "computer_state", { result: { folders: [] } });
      await page.hover("#folders .row");
      await page.click("#folders .row .x");
      await settle(page);
      assert.equal((await panel(page)).heading, "Work with folders on your computer");
      assert.equal(await page.isHidden("#head"), true);
      assert.equal(await page.isHidden("#chats"), true);
    });
  });

  test("adding a folder: a path refreshes and opens it, null does nothing, a failure shows its text", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session, { answers: { computer_state: { result: { folders: [] } } } });
      await answer_once(page, "computer_add_folder", { result: null });
      await page.click("#addFolder");
      await settle(page);
      assert.deepEqual(await calls_of(page, "computer_start"), []);

      await answer_once(page, "computer_add_folder", { error: "That is a whole drive." });
      await page.keyboard.press("Control+Shift+O");
      await settle(page);
      assert.deepEqual(await panel(page), { heading: "Work with folders on your computer", text: "That is a whole drive.", buttons: [], pre: null });

      await forget_calls(page);
      await answer_once(page, "computer_add_folder", { result: OTHER });
      await answer(page, "computer_start", { result: true });
      await page.click("#addFolder");
      await settle(page);
      const order = (await bridge_calls(page)).map((call) => call.command);
      assert.deepEqual(order, ["computer_add_folder", "computer_state", "computer_start", "computer_state"]);
      assert.deepEqual(await calls_of(page, "computer_start"), [{ folder: OTHER, restart: false }]);
      assert.equal(await page.textContent("#fname"), "blog");
      assert.equal(await page.textContent("#fpath"), OTHER);
    });
  });

  test("start failures: the node panels with their buttons, any other error under the folder's name", async () => {
    for (const [error, heading] of [["node-missing", "Node.js is missing"], ["node-old", "Node.js is too old"]]) {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        const { page } = session;
        await open_computer(session, { answers: { computer_start: { error } } });
        assert.deepEqual(await panel(page), {
          heading,
          text: "The Computer area needs Node.js 20 or newer. Try again here after installing it.",
          buttons: ["Get Node.js", "Try again"],
          pre: null,
        });
        await click_button(page, "Get Node.js");
        await click_button(page, "Try again");
        await settle(page);
        assert.deepEqual(await calls_of(page, "computer_open"), [{ what: "node" }]);
        assert.deepEqual(await calls_of(page, "computer_start"), [
          { folder: FOLDER, restart: false },
          { folder: FOLDER, restart: false },
        ]);
      });
    }
    await with_session(browser, { locale: "en-US" }, async (session) => {
      await open_computer(session, { answers: { computer_start: { error: "at most 6 agents run at once" } } });
      assert.deepEqual(await panel(session.page), { heading: "shop", text: "at most 6 agents run at once", buttons: [], pre: null });
    });
  });

  test("window focus names the window and refreshes the list; a drag shows the drop overlay", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await forget_calls(page);
      await page.evaluate(() => {
        document.title = "x";
        window.dispatchEvent(new Event("focus"));
      });
      await settle(page);
      assert.equal(await page.title(), "Kestmor Computer");
      assert.deepEqual(await calls_of(page, "computer_state"), [{ folder: null }]);
      const overlay = await page.evaluate(() => {
        const shown = () => !document.getElementById("dropzone").hidden;
        const seen = [shown()];
        window.__kmrDrag(true, 2);
        seen.push(shown());
        window.__kmrDrag(false, 0);
        seen.push(shown());
        return seen;
      });
      assert.deepEqual(overlay, [false, true, false]);
    });
  });
});

describe("opening a folder and replaying its log", () => {
  test("a running agent's log is replayed to the view the live events build, without focus, dialogs or refreshes but the exit's", async () => {
    const log = [
      { type: "started" },
      READY,
      { type: "user", text: "Fix it" },
      { type: "turn.started" },
      { type: "message", text: "Looking." },
      { type: "approval", id: "a1", title: "Edit cart.js" },
      { type: "ask", id: "q1", question: "Which?", options: ["A", "B"] },
      { type: "rewind.list", items: [{ text: "Fix it", index: 0 }] },
      { type: "vault.needed" },
      { type: "resumed", id: "s1", messages: [{ role: "user", text: "Old" }], draft: "draft words" },
      { type: "turn.completed" },
    ];
    const built = await live_and_replayed(browser, log, async ({ page }, mode) => {
      if (mode === "replay") {
        const commands = (await bridge_calls(page)).map((call) => call.command);
        assert.deepEqual(commands, ["computer_state", "computer_start", "computer_state", "computer_send"]);
        assert.deepEqual(await sent_messages(page), [{ type: "commands" }]);
      }
      return {
        feed: await feed_rows(page),
        dialogs: await page.$$eval(".veil", (veils) => veils.length),
        focus: await page.evaluate(() => document.activeElement?.tagName ?? null),
        q: await page.inputValue("#q"),
      };
    });
    assert.deepEqual(built.replay.feed, built.live.feed);
    assert.equal(built.live.dialogs, 2, "the live rewind list and vault request open their dialogs");
    assert.equal(built.live.q, "draft words");
    assert.deepEqual({ ...built.replay, feed: null }, { feed: null, dialogs: 0, focus: "BODY", q: "" });
  });

  test("a replay leaves the reasoning box and a running step's output scrolled to their ends, as live events do", async () => {
    const lines = (word, count) => Array.from({ length: count }, (_, n) => `${word} ${n}`).join("\n");
    const log = [
      { type: "started" },
      READY,
      { type: "turn.started" },
      { type: "reasoning", text: lines("thought", 60) },
      { type: "shell.start", id: "sh1", command: "make" },
      { type: "shell.output", id: "sh1", text: lines("built", 200) },
      ...Array.from({ length: 30 }, (_, n) => ({ type: "notice", text: `later ${n}` })),
    ];
    const ends = await live_and_replayed(browser, log, async ({ page }) => {
      const boxes = await page.$$eval(".think, .step pre.out", (found) =>
        found.map((box) => ({ scrolled: box.scrollTop > 0, left: box.scrollHeight - box.scrollTop - box.clientHeight })),
      );
      return [...boxes, await page.$eval("#q", (q) => q.style.height)];
    });
    assert.deepEqual(ends.replay, ends.live);
    assert.equal(ends.replay.length, 3);
    for (const box of ends.replay.slice(0, 2)) assert.ok(box.scrolled && box.left < 2, JSON.stringify(box));
  });

  test("an exit in the replayed log refreshes the list and shows the ended panel; no commands are asked for", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session, { log: [{ type: "started" }, READY, { type: "exit", code: 1, stderr: "boom" }] });
      await settle(page);
      const commands = (await bridge_calls(page)).map((call) => call.command);
      assert.deepEqual(commands, ["computer_state", "computer_start", "computer_state", "computer_state"]);
      assert.deepEqual(await panel(page), { heading: "The agent ended.", text: "Code 1", buttons: ["Try again"], pre: "boom" });
    });
  });

  test("3000 replayed events and live events around the replay keep their order", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session, { answers: { computer_state: { result: { folders: [{ path: FOLDER }] } } } });
      await answer(page, "computer_state", { hold: true });
      await answer(page, "computer_start", { result: false });
      await page.click("#folders .row");
      await page.waitForFunction(() => window.__kestmorTestBridge.calls.filter((call) => call.command === "computer_state").length === 2);
      // Events that the host relays while the log is on its way are in the log as well; they show now and are
      // rebuilt by the replay.
      const early = [{ type: "notice", text: "live 1" }];
      await send_events(page, early);
      const log = [{ type: "started" }, READY];
      for (let n = 0; n < 2997; n += 1) log.push({ type: "notice", text: `log ${n}` });
      log.push(...early);
      // The host's later evaluations arrive as their own tasks, right behind the answer.
      await page.evaluate(
        ([entries, folder]) => {
          window.__kestmorTestBridge.release("computer_state", { result: { folders: [{ path: folder, running: true }], log: entries } });
          for (let n = 0; n < 5; n += 1) setTimeout(() => window.__kmr({ type: "notice", text: `late ${n}` }, folder), 0);
        },
        [log, FOLDER],
      );
      await page.waitForFunction(() => document.getElementById("items").textContent.endsWith("late 4"));
      const notes = (await feed_rows(page)).filter(([kind]) => kind === "note").map(([, line]) => line);
      const expected = [...log.slice(2).map((event) => event.text), "late 0", "late 1", "late 2", "late 3", "late 4"];
      assert.deepEqual(notes, expected);
      // The feed follows its end at the frame after the events.
      await settle(page);
      const scrolled = await page.$eval("#feed", (feed) => feed.scrollHeight - feed.scrollTop - feed.clientHeight);
      assert.ok(scrolled < 2, `the feed ends at its bottom (${scrolled} px left)`);
    });
  });

  test("opening another folder while a log is on its way drops that log", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      const folders = [{ path: FOLDER, running: true }, { path: OTHER, running: true }];
      await open_computer(session, { answers: { computer_state: { result: { folders } }, computer_start: { result: true } } });
      await settle(page);
      await answer(page, "computer_start", { result: false });
      await answer_once(page, "computer_state", { hold: true });
      await page.click(`#folders .row[data-path="${OTHER}"]`);
      await page.waitForFunction((other) => window.__kestmorTestBridge.calls.at(-1).args.folder === other, OTHER);
      await answer(page, "computer_start", { result: true });
      await page.click(`#folders .row[data-path="${FOLDER}"]`);
      await settle(page);
      await release(page, "computer_state", { result: { folders, log: [{ type: "started" }, READY] } });
      await settle(page);
      assert.equal(await page.textContent("#fname"), "shop");
      assert.deepEqual(await panel(page), { heading: "shop", text: "Starting…", buttons: [], pre: null });
    });
  });
});

describe("events of the open folder and of others", () => {
  test("another folder's events only refresh the list, and only for the kinds that change its dot", async () => {
    const types = [
      ["turn.started", true],
      ["turn.completed", true],
      ["approval", true],
      ["ask", true],
      ["answered", true],
      ["exit", true],
      ["started", true],
      ["shell.start", true],
      ["shell.end", true],
      ["vault.needed", false],
      ["delta", false],
      ["message", false],
      ["ready", false],
    ];
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await settle(page);
      const before = await feed_rows(page);
      for (const [type, refreshes] of types) {
        await forget_calls(page);
        await send_events(page, [{ type, text: "x", id: "z" }], OTHER);
        await settle(page);
        assert.deepEqual(await calls_of(page, "computer_state"), refreshes ? [{ folder: null }] : [], type);
      }
      assert.deepEqual(await feed_rows(page), before, "nothing of another folder shows");
      assert.equal(await page.$$eval(".veil", (veils) => veils.length), 0);
    });
  });

  test("the open folder's events refresh the list after the kinds that change its flags, but not after an ask", async () => {
    const types = [
      ["turn.started", true],
      ["turn.completed", true],
      ["approval", true],
      ["answered", true],
      ["shell.start", true],
      ["shell.end", true],
      ["ask", false],
      ["notice", false],
      ["vault.needed", false],
    ];
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      for (const [type, refreshes] of types) {
        for (const folder of [FOLDER, null]) {
          await forget_calls(page);
          await send_events(page, [{ type, id: type }], folder);
          await settle(page);
          assert.deepEqual(await calls_of(page, "computer_state"), refreshes ? [{ folder: null }] : [], `${type} ${folder}`);
        }
      }
    });
  });

  test("unknown kinds, broken events and wrongly typed members never throw and never stop what follows", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      const console_errors = [];
      page.on("console", (message) => message.type() === "error" && console_errors.push(message.text()));
      await open_computer(session);
      await settle(page);
      const before = await feed_rows(page);
      await forget_calls(page);
      await send_events(page, [
        { type: "constructor" },
        { type: "__proto__" },
        { type: "toString" },
        { type: "nonsense", text: "x" },
        { type: 7 },
        null,
        "text",
        [1, 2],
        {},
      ]);
      await settle(page);
      assert.deepEqual(await feed_rows(page), before, "unknown kinds show nothing");
      assert.deepEqual(await bridge_calls(page), [], "and refresh nothing");

      const kinds = ["started", "auth.needed", "auth.error", "locked", "ready", "settings", "user", "turn.started",
        "reasoning", "delta", "message", "tool.preparing", "approval", "ask", "answered", "tool.start", "tool.output",
        "tool.end", "substep", "shell.start", "shell.output", "shell.end", "todo", "info", "diff", "notice", "retry",
        "error", "turn.completed", "model", "reset", "resumed", "sessions", "presets", "commands", "rewind.list",
        "vault.needed", "vault.ok", "vault.error", "files", "exit"];
      const odd = [{}, [], 5, "s", null, true, { a: 1 }, [{}, null, 3]];
      for (const type of kinds) {
        const members = ["text", "id", "label", "name", "items", "messages", "options", "status", "models", "sessions",
          "commands", "presets", "images", "queued", "diff", "detail", "stat", "untracked", "code", "stderr",
          "summary", "output", "ok", "question", "title", "yes_no", "email", "model", "mode", "draft", "current",
          "kind", "folder", "command"];
        const events = [{ type }];
        for (const value of odd) events.push(Object.fromEntries([["type", type], ...members.map((name) => [name, value])]));
        await send_events(page, events);
        // Each event also in the order where the view has something to work on.
        await send_events(page, [{ type: "ready" }, { type: "tool.start", id: 1 }, { type: "shell.start", id: 1 }, ...events]);
      }
      await page.keyboard.press("Escape");
      await page.evaluate(() => document.querySelectorAll(".veil").forEach((veil) => veil.remove()));
      await send_events(page, [READY, { type: "notice", text: "still here" }]);
      const rows = await feed_rows(page);
      assert.deepEqual(rows.at(-1), ["note", "still here"]);
      assert.deepEqual(console_errors, [], "no event failed inside the hook");
    });
  });
});

describe("conversation view", () => {
  // Runs the events on a ready page and returns the feed's rows after the welcome panel was removed.
  async function rows_after(events, check) {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await session.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: APP_ORIGIN });
      await open_computer(session);
      await page.waitForSelector("#chat:not([hidden])");
      await send_events(page, [{ type: "reset" }, { type: "info", text: "·" }]);
      await settle(page);
      await forget_calls(page);
      await send_events(page, events);
      await settle(page);
      const rows = (await feed_rows(page)).filter(([kind, line]) => !(kind === "info" && line === "·"));
      await check(rows, page);
    });
  }

  const cases = [
    [
      "two deltas leave one message with the whole text; the message ends it and adds Copy",
      [{ type: "delta", text: "Hel" }, { type: "delta", text: "Hello" }, { type: "message", text: "Hello!" }, { type: "delta", text: "Next" }],
      [["msg bot", "Hello!Copy"], ["msg bot", "Next"]],
    ],
    [
      "a message without deltas is its own; reasoning boxes belong to one live message",
      [{ type: "reasoning", text: "a" }, { type: "reasoning", text: "b" }, { type: "message", text: "M" }, { type: "reasoning", text: "c" }],
      [["think", "ab"], ["msg bot", "MCopy"], ["think", "c"]],
    ],
    [
      "user messages: images count, queued, file blocks as chips in either language",
      [
        { type: "user", text: "Look", images: 2 },
        { type: "user", text: "later", queued: true },
        { type: "user", text: "[File: a.txt]\n~~~~\nA\n~~~~\n\n[Datei: b c.md]\n~~~~\nline\n~~~~\n\nWhat now?" },
      ],
      [
        ["msg user", "Look  🖼×2EditCopy"],
        ["msg user queued", "laterEditCopy"],
        ["msg user", "📄 a.txt📄 b c.mdWhat now?EditCopy"],
      ],
    ],
    [
      "tool steps: output to the last step, an end without id finishes the last one, output without a step is ignored",
      [
        { type: "tool.output", text: "lost" },
        { type: "tool.start", id: "t1", label: "Read cart.js" },
        { type: "tool.start", name: "grep" },
        { type: "tool.output", text: "match" },
        { type: "tool.end", ok: true, summary: "1 hit" },
        { type: "tool.end", id: "t1", ok: false, summary: "failed", output: "ENOENT" },
        { type: "substep", label: "lint", summary: "ok" },
      ],
      [["step bad", "Read cart.jsfailedENOENT"], ["step ok", "grep1 hit"], ["note", "↳ lint: ok"]],
    ],
    [
      "shell steps: open, output by id, left open when done",
      [
        { type: "shell.start", id: "h1", command: "npm test" },
        { type: "shell.output", id: "h1", text: "ok 1\n" },
        { type: "shell.output", id: "nope", text: "lost" },
        { type: "shell.end", id: "h1", ok: true, summary: "exit 0", output: "ok 1\nok 2" },
      ],
      [["step shell ok", "$ npm testexit 0ok 1\nok 2"]],
    ],
    [
      "turn end: stopped and failed notes, running steps stop pulsing",
      [
        { type: "tool.start", id: "t", label: "x" },
        { type: "turn.completed", status: "stopped" },
        { type: "turn.completed", status: "failed" },
        { type: "turn.completed", status: "done" },
      ],
      [["step", "x"], ["note", "Stopped."], ["note", "Did not finish."]],
    ],
    [
      "notes, errors, info boxes and a diff with untracked files",
      [
        { type: "notice", text: "n" },
        { type: "error", text: "bad" },
        { type: "info", text: "**i**", kind: "btw" },
        { type: "diff", stat: " a | 2 +-", untracked: ["x.js", "y.js"], diff: "diff --git a b\n+new\n-old\n@@ -1 +1 @@\n\nsame" },
        { type: "rewind.list", items: [] },
      ],
      [
        ["note", "n"],
        ["err", "bad"],
        ["info btw", "i"],
        ["info", " a | 2 +-New, not in git: x.js, y.jsdiff --git a b+new-old@@ -1 +1 @@ same"],
        ["note", "Nothing to rewind yet."],
      ],
    ],
    [
      "a vault error without the vault dialog is an error line",
      [{ type: "vault.error", text: "wrong password" }, { type: "vault.ok" }],
      [["err", "wrong password"]],
    ],
    [
      "resumed: the conversation's messages replace the view",
      [{ type: "notice", text: "gone" }, { type: "resumed", id: "s2", messages: [{ role: "user", text: "Q" }, { role: "assistant", text: "A" }, { text: "B" }] }],
      [["msg user", "QEditCopy"], ["msg bot", "ACopy"], ["msg bot", "BCopy"]],
    ],
  ];
  for (const [label, events, expected] of cases) {
    test(label, async () => {
      await rows_after(events, (rows) => {
        assert.deepEqual(rows, expected);
      });
    });
  }

  test("a streamed message is drawn once a frame, and before any other event lands in the feed", async () => {
    await rows_after([], async (_rows, page) => {
      const seen = await page.evaluate((folder) => {
        const shown = () => document.querySelector("#items .msg.bot:last-child")?.textContent ?? null;
        const seen = [];
        window.__kmr({ type: "delta", text: "Hi" }, folder);
        window.__kmr({ type: "delta", text: "Hi there" }, folder);
        seen.push(shown());
        window.__kmr({ type: "tool.start", label: "x" }, folder);
        seen.push(document.querySelector("#items .msg.bot").textContent);
        return seen;
      }, FOLDER);
      assert.deepEqual(seen, ["", "Hi there"]);
      await send_events(page, [{ type: "delta", text: "Next" }]);
      await settle(page);
      assert.deepEqual((await feed_rows(page)).slice(-2), [["step run", "x"], ["msg bot", "Next"]]);
    });
  });

  test("the step's classes: running pulse, colours, open and closed bodies", async () => {
    await rows_after(
      [
        { type: "tool.start", id: "t1", label: "a" },
        { type: "tool.output", text: "x".repeat(7000) },
        { type: "shell.start", id: "h", command: "ls" },
        { type: "shell.output", id: "h", text: `${"y".repeat(24_990)}0123456789` },
        { type: "reasoning", text: `${"r".repeat(4990)}0123456789` },
        { type: "tool.start", id: "t2", label: "b" },
        { type: "tool.end", id: "t2", ok: true, detail: "intro\n@@ -1 +1 @@\n-a\n+b", output: "done" },
      ],
      async (_rows, page) => {
        const steps = await page.$$eval(".step", (list) =>
          list.map((step) => ({
            classes: step.className,
            open: !step.querySelector(".body").hidden,
            output: step.querySelector("pre.out")?.textContent.length ?? 0,
            tail: step.querySelector("pre.out")?.textContent.slice(-10) ?? "",
            diff: [...step.querySelectorAll(".diff div")].map((line) => line.className),
          })),
        );
        assert.deepEqual(steps, [
          { classes: "step run", open: true, output: 6000, tail: "xxxxxxxxxx", diff: [] },
          { classes: "step run shell", open: true, output: 20000, tail: "0123456789", diff: [] },
          { classes: "step ok", open: false, output: 4, tail: "done", diff: ["", "hunk", "del", "add"] },
        ]);
        const think = await page.$eval(".think", (box) => box.textContent);
        assert.equal(think.length, 4000);
        assert.ok(think.endsWith("0123456789"));
      },
    );
  });

  test("todo list marks, shown only with items", async () => {
    await rows_after(
      [{ type: "todo", items: [{ state: "done", text: "a" }, { state: "active", text: "b" }, { state: "open", text: "c" }, { text: "d" }] }],
      async (_rows, page) => {
        const todo = await page.$$eval("#todo div", (list) => list.map((item) => [item.className, item.textContent]));
        assert.deepEqual(todo, [["done", "✓ a"], ["active", "› b"], ["open", "○ c"], ["open", "○ d"]]);
        await send_events(page, [{ type: "todo", items: [] }]);
        assert.equal(await page.isHidden("#todo"), true);
        await send_events(page, [{ type: "todo", items: [{ text: "again" }] }, { type: "reset" }]);
        assert.equal(await page.isHidden("#todo"), true, "clearing the view hides it");
      },
    );
  });

  test("hints: a turn's label, preparing, retries", async () => {
    await rows_after([], async (_rows, page) => {
      const hint = async (event) => {
        await send_events(page, [event]);
        return page.textContent("#hint");
      };
      assert.equal(await hint({ type: "turn.started", label: "Thinking" }), "Thinking …");
      assert.equal(await hint({ type: "tool.preparing", label: "edit" }), "Preparing: edit");
      assert.equal(await hint({ type: "retry", status: { reason: "rate limit", attempt: 2, max: 5 } }), "rate limit (2/5)");
      assert.equal(await hint({ type: "retry" }), "Working…");
      assert.equal(await hint({ type: "tool.start", label: "x" }), "Working…");
    });
  });

  test("approval cards: buttons, feedback on No, the note after answered, Yes/No only cards", async () => {
    await rows_after(
      [
        { type: "delta", text: "partial" },
        { type: "approval", id: "a1", title: "Run rm -rf build", detail: "rm -rf build" },
      ],
      async (_rows, page) => {
        const card = page.locator(".card").last();
        assert.deepEqual(await card.locator("button").allTextContents(), ["Yes", "Always this session", "No"]);
        assert.equal(await card.locator("pre.plain").textContent(), "rm -rf build");
        assert.equal(await page.evaluate(() => document.activeElement.textContent), "Yes", "Yes takes the focus");
        await card.locator("input").fill("use make clean");
        await card.locator("input").press("Enter");
        await card.getByRole("button", { name: "Always this session", exact: true }).click();
        await settle(page);
        assert.deepEqual(await sent_messages(page), [
          { type: "approval", id: "a1", decision: "no", feedback: "use make clean" },
          { type: "approval", id: "a1", decision: "always", feedback: "" },
        ]);
        await send_events(page, [{ type: "answered", id: "a1" }, { type: "answered", id: "a1" }, { type: "delta", text: "new" }]);
        assert.equal(await card.getAttribute("class"), "card done");
        assert.equal(await card.locator("button, input").count(), 0);
        const rows = (await feed_rows(page)).slice(1);
        assert.deepEqual(rows.map(([kind]) => kind), ["msg bot", "card done", "note", "msg bot"]);
        assert.equal(rows[2][1], "Allowed.");
        assert.equal(await page.evaluate(() => document.activeElement.id), "q");

        await send_events(page, [{ type: "approval", id: "a2", title: "t", yes_no: true, diff: true, detail: "@@ -1 +1 @@\n-a\n+b" }]);
        const second = page.locator(".card").last();
        assert.deepEqual(await second.locator("button").allTextContents(), ["Yes", "No"]);
        assert.equal(await second.locator("input").count(), 0);
        assert.deepEqual(await second.locator(".diff div").evaluateAll((lines) => lines.map((line) => line.className)), ["hunk", "del", "add"]);
        await second.getByRole("button", { name: "No", exact: true }).click();
        await send_events(page, [{ type: "answered", id: "a2" }, { type: "answered", id: "unknown" }]);
        assert.deepEqual((await feed_rows(page)).at(-1), ["note", "Declined."]);
      },
    );
  });

  test("question cards: options, the answer field trimmed, focus", async () => {
    await rows_after([{ type: "ask", id: "q1", question: "Which **one**?", options: ["Red", "Blue"] }], async (_rows, page) => {
      const card = page.locator(".card").last();
      assert.equal(await card.locator("h4").textContent(), "Question");
      assert.equal(await card.locator(".md strong").textContent(), "one");
      assert.equal(await page.evaluate(() => document.activeElement.placeholder), "Your answer…");
      await card.getByRole("button", { name: "Blue", exact: true }).click();
      await card.locator("input").fill("   ");
      await card.locator("input").press("Enter");
      await card.locator("input").fill("  green  ");
      await card.locator("input").press("Enter");
      await card.locator("button.primary").click();
      await settle(page);
      assert.deepEqual(await sent_messages(page), [
        { type: "answer", id: "q1", text: "Blue" },
        { type: "answer", id: "q1", text: "green" },
        { type: "answer", id: "q1", text: "green" },
      ]);
      await send_events(page, [{ type: "answered", id: "q1" }]);
      assert.equal(await card.getAttribute("class"), "card done");
      assert.deepEqual((await feed_rows(page)).at(-1)[0], "card done", "no note for a question");
    });
  });

  test("rewind dialog: first lines, a click sends the index and closes; Escape and the veil close it", async () => {
    await rows_after([{ type: "rewind.list", items: [{ text: "First\nmore", index: 3 }, { text: "Second", index: 5 }] }], async (_rows, page) => {
      const items = await page.$$eval(".veil .item", (list) => list.map((item) => [item.textContent, item.title]));
      assert.deepEqual(items, [["First", "First\nmore"], ["Second", "Second"]]);
      assert.equal(await page.textContent(".veil h3"), "Rewind");
      await page.click(".veil .item >> nth=1");
      await settle(page);
      assert.deepEqual(await sent_messages(page), [{ type: "rewind", index: 5 }]);
      assert.equal(await page.$$eval(".veil", (veils) => veils.length), 0);
      assert.equal(await page.evaluate(() => document.activeElement.id), "q");

      await send_events(page, [{ type: "rewind.list", items: [{ text: "x", index: 1 }] }]);
      await page.keyboard.press("Escape");
      assert.equal(await page.$$eval(".veil", (veils) => veils.length), 0);
      await send_events(page, [{ type: "rewind.list", items: [{ text: "x", index: 1 }] }]);
      await page.mouse.click(5, 5);
      assert.equal(await page.$$eval(".veil", (veils) => veils.length), 0);
      await send_events(page, [{ type: "rewind.list", items: [{ text: "x", index: 1 }] }]);
      await page.click(".veil .dialog p");
      assert.equal(await page.$$eval(".veil", (veils) => veils.length), 1, "a click inside the box keeps it");
    });
  });

  test("the welcome panel: mode text, chips fill the text area, removed by a message", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await page.waitForSelector(".welcome");
      assert.equal(await page.textContent(".welcome h3"), "shop");
      assert.equal(await page.textContent(".welcome p"), "Scout: read and plan only");
      await page.click(".welcome .chip >> nth=1");
      assert.equal(await page.inputValue("#q"), "Find and fix bugs");
      assert.equal(await page.evaluate(() => document.activeElement.id), "q");
      assert.deepEqual(await sent_messages(page), [{ type: "commands" }], "a chip sends nothing");
      await send_events(page, [{ type: "settings", mode: "weird" }, { type: "reset" }]);
      assert.equal(await page.textContent(".welcome p"), "Forge: asks before edits and commands");
      for (const event of [{ type: "user", text: "u" }, { type: "info", text: "i" }, { type: "shell.start", id: 1, command: "ls" }]) {
        await send_events(page, [{ type: "reset" }, event]);
        assert.equal(await page.$$eval(".welcome", (list) => list.length), 0, event.type);
      }
    });
  });

  test("messages' actions: Copy writes the text and says so for a moment, Edit puts the text without file blocks back", async () => {
    await rows_after([{ type: "user", text: "[File: a]\n~~~~\nx\n~~~~\nRedo **this**" }, { type: "message", text: "## Done\n```\ncode here\n```" }], async (_rows, page) => {
      await page.hover(".msg.bot");
      await page.click(".msg.bot .acts .act");
      await page.waitForFunction(() => document.querySelector(".msg.bot .acts .act").textContent === "Copied");
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "## Done\n```\ncode here\n```");
      await page.waitForFunction(() => document.querySelector(".msg.bot .acts .act").textContent === "Copy", null, { timeout: 3000 });
      await page.hover(".msg.bot .code");
      await page.click(".msg.bot .code .act");
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "code here");
      await page.hover(".msg.user");
      await page.click(".msg.user .act >> text=Edit");
      assert.equal(await page.inputValue("#q"), "Redo **this**");
      assert.equal(await page.getAttribute(".msg.user .act >> text=Edit", "title"), "Put the message back into the text field");
    });
  });
});

describe("markdown", () => {
  // The message's rendered elements with the copy buttons left out.
  async function rendered(page, source) {
    await send_events(page, [{ type: "message", text: source }]);
    return page.evaluate(() => {
      const messages = document.querySelectorAll(".msg.bot .md");
      const copy = messages[messages.length - 1].cloneNode(true);
      copy.querySelectorAll("button").forEach((button) => button.remove());
      return [...copy.children].map((chunk) => chunk.innerHTML).join("");
    });
  }

  const cases = [
    ["bold and inline code", "A **bold** word and `code`.", "<p>A <strong>bold</strong> word and <code>code</code>.</p>"],
    ["italic; empty or unclosed marks stay text", "_it_ and **** and `` and _open", "<p><em>it</em> and **** and `` and _open</p>"],
    ["marks do not span lines", "**a\nb**", "<p>**a\nb**</p>"],
    ["headings of one to three, four is text, one needs a space", "# One\n## Two\n### Three\n#### Four\n#No", "<h1>One</h1><h2>Two</h2><h3>Three</h3><p>#### Four\n#No</p>"],
    ["a list of mixed markers is one list", "- a\n* b\n  3. c", "<ul><li>a</li><li>b</li><li>c</li></ul>"],
    ["numbered when the first item begins with a digit", "1. a\n- b", "<ol><li>a</li><li>b</li></ol>"],
    ["paragraph lines keep their breaks; an empty line ends it", "one\ntwo\n\nthree", "<p>one\ntwo</p><p>three</p>"],
    ["an item ends the paragraph, a paragraph line ends the list", "para\n- item\nafter", "<p>para</p><ul><li>item</li></ul><p>after</p>"],
    ["a heading ends a list", "- a\n# H\n- b", "<ul><li>a</li></ul><h1>H</h1><ul><li>b</li></ul>"],
    ["a fenced block drops its fences, keeps its text raw", "text\n  ```js\n**x** <b>\n\n```\nafter", "<p>text</p><div class=\"code\"><pre><code>**x** &lt;b&gt;\n</code></pre></div><p>after</p>"],
    ["an unclosed fence runs to the end", "```\nopen\n# not a heading", "<div class=\"code\"><pre><code>open\n# not a heading</code></pre></div>"],
    ["markup, links and pictures stay text and load nothing", "<img src=x onerror=alert(1)> [a](http://x.test) ![p](http://x.test/p.png)", "<p>&lt;img src=x onerror=alert(1)&gt; [a](http://x.test) ![p](http://x.test/p.png)</p>"],
    ["a dash without a space is text", "-a\n*b*", "<p>-a\n*b*</p>"],
  ];

  test("the rules, case by case", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      await open_computer(session);
      await session.page.waitForSelector("#chat:not([hidden])");
      for (const [label, source, html] of cases) {
        assert.equal(await rendered(session.page, source), html, label);
      }
      assert.equal(await session.page.$$eval("#items img, #items a", (list) => list.length), 0);
    });
  });

  test("a message streamed in small deltas ends as the whole text rendered at once", async () => {
    const source = [
      "# Plan",
      "First a paragraph with **bold** and `code`",
      "that runs on.",
      "",
      "- one",
      "- two _it_",
      "1. not numbered",
      "after the list",
      "```sh",
      "npm test",
      "",
      "```",
      "## Done",
      "",
      "```",
      "unclosed",
    ].join("\n");
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await page.waitForSelector("#chat:not([hidden])");
      const deltas = [];
      for (let end = 1; end <= source.length; end += 3) deltas.push({ type: "delta", text: source.slice(0, end) });
      deltas.push({ type: "delta", text: source });
      // Drawn after every delta, and once a frame with all of them at once.
      for (const delta of deltas) {
        await send_events(page, [delta]);
        await settle(page);
      }
      const drawn_each = await page.$eval(".msg.bot:last-child .md", (md) => md.innerHTML);
      await send_events(page, [{ type: "message", text: source }]);
      await send_events(page, deltas);
      await settle(page);
      const streamed = await page.$eval(".msg.bot:last-child .md", (md) => md.innerHTML);
      await send_events(page, [{ type: "message", text: source }, { type: "message", text: source }]);
      const whole = await page.$eval(".msg.bot:last-child .md", (md) => md.innerHTML);
      assert.equal(streamed, whole);
      assert.equal(drawn_each, whole);
      // A text that is not the old one grown is rendered anew.
      await send_events(page, [{ type: "delta", text: "- a\n- b" }]);
      await settle(page);
      await send_events(page, [{ type: "delta", text: "x" }]);
      await settle(page);
      assert.equal(await page.$eval(".msg.bot:last-child .md", (md) => md.innerHTML), '<div class="chunk"><p>x</p></div>');
    });
  });

  test("a long message sits in chunks of 32 blocks, streamed or whole", async () => {
    const source = Array.from({ length: 70 }, (_, n) => (n % 10 === 9 ? `## Part ${n}` : `Line ${n} of **the** answer.`)).join("\n\n");
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await page.waitForSelector("#chat:not([hidden])");
      const chunks = () =>
        page.$eval(".msg.bot:last-child .md", (md) => [...md.children].map((chunk) => [chunk.className, chunk.children.length]));
      const html = () => page.$eval(".msg.bot:last-child .md", (md) => md.innerHTML);
      // Cut in the middle of a block, at a chunk's end and one block into the next chunk.
      for (const end of [17, source.indexOf("Line 31"), source.indexOf("Line 33"), source.length]) {
        await send_events(page, [{ type: "delta", text: source.slice(0, end) }]);
        await settle(page);
      }
      const streamed = await html();
      assert.deepEqual(await chunks(), [["chunk", 32], ["chunk", 32], ["chunk", 6]]);
      // A text that is not the old one grown is drawn anew, without the chunks it no longer fills.
      await send_events(page, [{ type: "delta", text: source.slice(0, source.indexOf("Line 40")) }]);
      await settle(page);
      assert.deepEqual(await chunks(), [["chunk", 32], ["chunk", 8]]);
      await send_events(page, [{ type: "delta", text: source }]);
      await settle(page);
      assert.equal(await html(), streamed);
      await send_events(page, [{ type: "message", text: source }, { type: "message", text: source }]);
      assert.equal(await html(), streamed);
    });
  });
});

describe("panels of the agent's start, sign-in and end", () => {
  test("the key form sends the trimmed key only to the agent, empties the field and logs nothing", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      const console_lines = [];
      page.on("console", (message) => console_lines.push(message.text()));
      await open_computer(session, { log: [{ type: "started" }, { type: "auth.needed" }] });
      await settle(page);
      assert.equal(await page.evaluate(() => document.activeElement.tagName), "BODY", "a replay moves no focus");
      await send_events(page, [{ type: "auth.needed" }]);
      assert.deepEqual(await panel(page), {
        heading: "Connect your Kestmor account",
        text: "Paste an API key. It stays on this computer.",
        buttons: ["Connect", "Create an API key"],
        pre: null,
      });
      const field = page.locator("#emptyBody input");
      assert.deepEqual(await field.evaluate((input) => [input.type, input.placeholder, input.autocomplete]), ["password", "kmr_…", "off"]);
      await page.waitForFunction(() => document.activeElement?.type === "password");
      await forget_calls(page);
      await field.fill("   ");
      await click_button(page, "Connect");
      await field.fill("  kmr_secret  ");
      await field.press("Enter");
      await field.fill("kmr_second");
      await click_button(page, "Connect");
      await click_button(page, "Create an API key");
      await settle(page);
      assert.deepEqual(await sent_messages(page), [{ type: "login", key: "kmr_secret" }, { type: "login", key: "kmr_second" }]);
      assert.deepEqual(await calls_of(page, "computer_open"), [{ what: "keys" }]);
      assert.equal(await field.inputValue(), "");
      assert.ok(!console_lines.some((line) => line.includes("kmr_s")), "the key is never on the console");

      await send_events(page, [{ type: "auth.error", text: "Key rejected." }]);
      assert.equal((await panel(page)).text, "Key rejected.");
      await send_events(page, [{ type: "auth.error" }]);
      assert.equal((await panel(page)).text, "Kestmor is not reachable.");
      await send_events(page, [READY, { type: "auth.error", text: "later" }]);
      assert.equal(await panel(page), null, "a ready agent's auth error changes no panel");
    });
  });

  test("locked: the account in the text, and a link to the key form", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session, { log: [{ type: "started" }, { type: "locked", email: "ada@example.com" }] });
      const shown = await panel(page);
      assert.equal(shown.heading, "Not open to your account yet");
      assert.equal(shown.text, "The Computer area is open to selected accounts first. Signed in as ada@example.com.");
      await send_events(page, [{ type: "locked" }]);
      assert.equal((await panel(page)).text, "The Computer area is open to selected accounts first. Signed in as .");
      await click_button(page, "Use another key");
      assert.equal((await panel(page)).heading, "Connect your Kestmor account");
    });
  });

  test("ended: the code when not 0, a signal when none, the error tail whenever there is one; Try again restarts", async () => {
    const cases = [
      [{ code: 0, stderr: "noise" }, "", "noise"],
      [{ code: 0 }, "", null],
      [{ code: 1, stderr: "TypeError: x\n at y" }, "Code 1", "TypeError: x\n at y"],
      [{ code: 2 }, "Code 2", null],
      // Ended by a signal: no code, and the tail says why.
      [{ code: null, stderr: "FATAL ERROR: JavaScript heap out of memory" }, "Ended by a signal.", "FATAL ERROR: JavaScript heap out of memory"],
      [{ code: null }, "Ended by a signal.", null],
    ];
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await page.waitForSelector("#chat:not([hidden])");
      for (const [exit, line, pre] of cases) {
        await send_events(page, [READY, { type: "exit", ...exit }]);
        assert.deepEqual(await panel(page), { heading: "The agent ended.", text: line, buttons: ["Try again"], pre }, JSON.stringify(exit));
        assert.equal(await page.isHidden("#head"), true);
        assert.equal(await page.isHidden("#hChatsRow"), true);
      }
      await forget_calls(page);
      await answer(page, "computer_start", { result: true });
      await click_button(page, "Try again");
      await settle(page);
      assert.deepEqual(await calls_of(page, "computer_start"), [{ folder: FOLDER, restart: true }]);
      assert.deepEqual(await panel(page), { heading: "shop", text: "Starting…", buttons: [], pre: null });
    });
  });
});

describe("ready agent: header, conversations and keys", () => {
  test("ready fills the model select, the account, the conversation list and shows the header", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await page.waitForSelector("#chat:not([hidden])");
      assert.equal(await page.isVisible("#head"), true);
      assert.equal(await page.textContent("#fname"), "shop");
      assert.equal(await page.textContent("#fpath"), FOLDER);
      assert.equal(await page.getAttribute("#fpath", "title"), "Show in folder");
      assert.deepEqual(await page.$$eval("#model option", (list) => list.map((option) => [option.value, option.textContent])), [["m1", "Model One"], ["m2", "Model Two"]]);
      assert.equal(await page.inputValue("#model"), "m2");
      await send_events(page, [{ type: "model", id: "m1" }]);
      assert.equal(await page.inputValue("#model"), "m1");
      assert.equal(await page.textContent("#acc"), "ada@example.com");
      const chats = () => page.$$eval("#chats .row", (list) => list.map((row) => [row.querySelector(".name").textContent, row.querySelector(".date").textContent, row.classList.contains("on")]));
      assert.deepEqual(await chats(), [["Fix the cart", "05/03", false], ["…", "", false]]);
      await send_events(page, [{ type: "sessions", items: READY.sessions, current: "s2" }]);
      assert.deepEqual((await chats()).map((row) => row[2]), [false, true]);
      await page.click("#fpath");
      await forget_calls(page);
      await page.click("#chats .row >> nth=0");
      await send_events(page, [{ type: "turn.started" }]);
      await page.click("#chats .row >> nth=1");
      await settle(page);
      assert.deepEqual(await sent_messages(page), [{ type: "resume", id: "s1" }], "no resume while busy");
    });
  });

  test("global keys: Ctrl+N resets and Ctrl+Shift+Z undoes only while ready and idle", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      const { page } = session;
      await open_computer(session);
      await page.waitForSelector("#chat:not([hidden])");
      await forget_calls(page);
      await page.keyboard.press("Control+n");
      await page.keyboard.press("Control+Shift+Z");
      await page.click("#newChat");
      await send_events(page, [{ type: "shell.start", id: "h", command: "sleep 1" }]);
      await page.keyboard.press("Control+n");
      await page.keyboard.press("Control+Shift+Z");
      await page.click("#newChat");
      await send_events(page, [{ type: "shell.end", id: "h", ok: true }]);
      await page.keyboard.press("Control+N");
      await settle(page);
      assert.deepEqual(await sent_messages(page), [
        { type: "reset" },
        { type: "command", text: "/undo" },
        { type: "reset" },
        { type: "reset" },
      ]);
    });
  });
});

describe("texts in both languages", () => {
  // One row per text: where the page shows it, English, German.
  const TABLE = [
    ["folders heading", (d) => d.getElementById("hFolders").textContent, "Folders", "Ordner"],
    ["chats heading", (d) => d.getElementById("hChats").textContent, "Conversations", "Unterhaltungen"],
    ["add folder title", (d) => d.getElementById("addFolder").title, "Add folder (Ctrl+Shift+O)", "Ordner hinzufügen (Strg+Shift+O)"],
    ["new chat title", (d) => d.getElementById("newChat").title, "New conversation (Ctrl+N)", "Neue Unterhaltung (Strg+N)"],
    ["reveal title", (d) => d.getElementById("fpath").title, "Show in folder", "Im Ordner zeigen"],
    ["stop label", (d) => d.getElementById("stop").textContent, "Stop", "Stopp"],
    ["drop heading", (d) => d.getElementById("dropH").textContent, "Drop to add", "Zum Hinzufügen ablegen"],
    ["drop text", (d) => d.getElementById("dropP").textContent, "Folders: add · Files in the project: as @file · Pictures and text files: attach", "Ordner: hinzufügen · Dateien im Projekt: als @Datei · Bilder und Textdateien: anhängen"],
    ["web pill", (d) => [d.getElementById("web").textContent, d.getElementById("web").title].join("|"), "Web|Web search (small fee per search)", "Web|Web-Suche (kleine Gebühr pro Suche)"],
    ["browser pill", (d) => [d.getElementById("browser").textContent, d.getElementById("browser").title].join("|"), "Browser|Kestmor uses a visible browser on this computer", "Browser|Kestmor bedient einen sichtbaren Browser auf diesem Computer"],
    ["composer titles", (d) => ["attach", "shot", "term"].map((id) => d.getElementById(id).title).join("|"), "Attach pictures or files|Screenshot|Terminal command (!)", "Bilder oder Dateien anhängen|Bildschirmfoto|Terminal-Befehl (!)"],
    ["header titles", (d) => ["more", "model", "reasoning"].map((id) => d.getElementById(id).title).join("|"), "More|Model|Reasoning effort", "Mehr|Modell|Denkaufwand"],
  ];
  // Texts of the feed and the panels, seen after these events.
  const FEED_TABLE = [
    ["welcome mode", [{ type: "reset" }], (d) => d.querySelector(".welcome p").textContent, "Forge: asks before edits and commands", "Forge: fragt vor Änderungen und Befehlen"],
    ["chips", [{ type: "reset" }], (d) => [...d.querySelectorAll(".welcome .chip")].map((chip) => chip.textContent).join("|"), "Explain this project to me|Find and fix bugs|Write tests for the main parts|/review|/init", "Erkläre mir dieses Projekt|Finde und behebe Fehler|Schreibe Tests für die wichtigsten Teile|/review|/init"],
    ["feature grid", [{ type: "reset" }], (d) => [...d.querySelectorAll(".welcome .feat")].map((feat) => `${feat.querySelector("b").textContent}: ${feat.querySelector("span").textContent}`).join("|"),
      "Approvals: Before every edit and command: Yes, Always or No.|Terminal: Your own commands with ! or the terminal button.|Undo: Undo, redo and rewind with files.|Goals: /goal: keeps working until it is done.|Web, browser, vault: Search, use pages, logins via placeholders.|Several folders: Work in parallel, note when done.",
      "Freigaben: Vor jeder Änderung und jedem Befehl: Ja, Immer oder Nein.|Terminal: Eigene Befehle mit ! oder dem Terminal-Knopf.|Rückgängig: Undo, Redo und Zurückspulen mit Dateien.|Ziele: /goal: arbeitet weiter, bis es fertig ist.|Web, Browser, Tresor: Suchen, Seiten bedienen, Logins per Platzhalter.|Mehrere Ordner: Parallel arbeiten, Hinweis wenn fertig."],
    ["approval card", [{ type: "approval", id: 1, title: "t" }], (d) => [d.querySelector(".card h4").textContent, ...[...d.querySelectorAll(".card button")].map((b) => b.textContent), d.querySelector(".card input").placeholder].join("|"), "Allow?|Yes|Always this session|No|What instead? (optional)", "Erlauben?|Ja|Immer in dieser Sitzung|Nein|Was stattdessen? (optional)"],
    ["question card", [{ type: "ask", id: 2, question: "q" }], (d) => [d.querySelector(".card h4").textContent, d.querySelector(".card button.primary").textContent, d.querySelector(".card input").placeholder].join("|"), "Question|Answer|Your answer…", "Frage|Antworten|Deine Antwort …"],
    ["turn notes", [{ type: "turn.completed", status: "stopped" }, { type: "turn.completed", status: "failed" }], (d) => [...d.querySelectorAll("#items .note")].map((n) => n.textContent).join("|"), "Stopped.|Did not finish.", "Gestoppt.|Nicht fertig geworden."],
    ["hints", [{ type: "tool.preparing", label: "x" }], (d) => d.getElementById("hint").textContent, "Preparing: x", "Bereitet vor: x"],
    ["working hint", [{ type: "retry" }], (d) => d.getElementById("hint").textContent, "Working…", "Arbeitet …"],
    ["diff and rewind notes", [{ type: "diff", untracked: ["a"] }, { type: "rewind.list" }], (d) => [...d.querySelectorAll("#items .note")].map((n) => n.textContent).join("|"), "New, not in git: a|Nothing to rewind yet.", "Neu, nicht in git: a|Noch nichts zum Zurückspulen."],
    ["queued and actions", [{ type: "user", text: "u", queued: true }], (d) => [d.querySelector(".bubble").title, ...[...d.querySelectorAll(".msg.user .act")].map((b) => b.textContent)].join("|"), "for the next step|Edit|Copy", "für den nächsten Schritt|Bearbeiten|Kopieren"],
    ["rewind dialog", [{ type: "rewind.list", items: [{ text: "x", index: 0 }] }], (d) => [d.querySelector(".veil h3").textContent, d.querySelector(".veil p").textContent].join("|"), "Rewind|Go back to an earlier message. Files Kestmor changed since then are restored.", "Zurückspulen|Zu einer früheren Nachricht zurück. Dateien, die Kestmor seitdem geändert hat, werden wiederhergestellt."],
    ["starting", [{ type: "started" }], (d) => d.getElementById("emptyP").textContent, "Starting…", "Startet …"],
    ["key panel", [{ type: "auth.needed" }], (d) => [d.getElementById("emptyH").textContent, d.getElementById("emptyP").textContent, ...[...d.querySelectorAll("#emptyBody button")].map((b) => b.textContent)].join("|"), "Connect your Kestmor account|Paste an API key. It stays on this computer.|Connect|Create an API key", "Mit deinem Kestmor-Konto verbinden|Füge einen API-Schlüssel ein. Er bleibt auf diesem Computer.|Verbinden|API-Schlüssel erstellen"],
    ["offline", [{ type: "started" }, { type: "auth.error" }], (d) => d.getElementById("emptyP").textContent, "Kestmor is not reachable.", "Kestmor ist nicht erreichbar."],
    ["locked panel", [{ type: "locked", email: "e" }], (d) => [d.getElementById("emptyH").textContent, d.getElementById("emptyP").textContent, d.querySelector("#emptyBody button").textContent].join("|"), "Not open to your account yet|The Computer area is open to selected accounts first. Signed in as e.|Use another key", "Für dein Konto noch nicht offen|Der Computer-Bereich ist zuerst nur für ausgewählte Konten offen. Angemeldet als e.|Anderen Schlüssel verwenden"],
    ["ended by a signal", [{ type: "exit", code: null }], (d) => d.getElementById("emptyP").textContent, "Ended by a signal.", "Durch ein Signal beendet."],
    ["ended panel", [{ type: "exit", code: 3 }], (d) => [d.getElementById("emptyH").textContent, d.getElementById("emptyP").textContent, d.querySelector("#emptyBody button").textContent].join("|"), "The agent ended.|Code 3|Try again", "Der Agent wurde beendet.|Code 3|Erneut versuchen"],
  ];

  for (const [language, column] of [["en", 0], ["de", 1]]) {
    test(`${language}: the page's texts against the table`, async () => {
      await with_session(browser, { locale: language === "de" ? "de-DE" : "en-US" }, async (session) => {
        const { page } = session;
        const state = { folders: [{ path: FOLDER, running: true }], german: language === "de", log: [{ type: "started" }, READY] };
        await open_computer(session, { answers: { computer_state: { result: state } } });
        await page.waitForSelector("#chat:not([hidden])");
        assert.equal(await page.evaluate(() => document.documentElement.lang), language);
        for (const [what, read, ...texts] of TABLE) {
          assert.equal(await page.evaluate(`(${read})(document)`), texts[column], what);
        }
        // Each row starts from a ready agent in the default mode with no dialog open.
        for (const [what, events, read, ...texts] of FEED_TABLE) {
          await page.evaluate(() => document.querySelectorAll(".veil").forEach((veil) => veil.remove()));
          await send_events(page, [{ ...READY, mode: undefined }, ...events]);
          assert.equal(await page.evaluate(`(${read})(document)`), texts[column], what);
        }
      });
    });
  }

  test("the pick panel and the node panel in German", async () => {
    await with_session(browser, { locale: "de-DE" }, async (session) => {
      const { page } = session;
      await open_computer(session, { answers: { computer_state: { result: { folders: [], german: true } } } });
      assert.deepEqual(await panel(page), {
        heading: "Mit Ordnern auf deinem Computer arbeiten",
        text: "Wähle einen Projektordner. Kestmor liest dort Dateien, ändert sie, führt Befehle aus und nutzt alles, was die Kestmor CLI kann.",
        buttons: ["Ordner wählen"],
        pre: null,
      });
      await answer(page, "computer_add_folder", { result: FOLDER });
      await answer(page, "computer_start", { error: "node-old" });
      await page.click("#addFolder");
      await settle(page);
      assert.deepEqual(await panel(page), {
        heading: "Node.js ist zu alt",
        text: "Der Computer-Bereich braucht Node.js 20 oder neuer. Nach der Installation hier erneut versuchen.",
        buttons: ["Node.js holen", "Erneut versuchen"],
        pre: null,
      });
    });
  });

  test("the web view's language at load, then the host's flag; the feed keeps what it shows", async () => {
    const cases = [
      ["German web view", { locale: "de-DE" }, "de"],
      ["language DE-ch", { language: "DE-ch" }, "de"],
      ["language de_DE (the underscore is part of the word)", { language: "de_DE" }, "en"],
      ["no language", { language: undefined }, "en"],
      ["English web view", { locale: "en-US" }, "en"],
    ];
    for (const [label, options, lang] of cases) {
      await with_session(browser, options, async ({ context, page }) => {
        await install_fake_bridge(context, { computer_state: { hold: true } });
        await page.goto(COMPUTER_PAGE);
        assert.equal(await page.evaluate(() => document.documentElement.lang), lang, label);
        assert.equal(await page.textContent("#hFolders"), lang === "de" ? "Ordner" : "Folders", label);
      });
    }

    await with_session(browser, { locale: "en-US" }, async ({ context, page }) => {
      await install_fake_bridge(context, { computer_state: { hold: true } });
      await page.goto(COMPUTER_PAGE);
      await page.waitForFunction(() => window.__kestmorTestBridge.calls.length === 1);
      await page.evaluate(() => window.__kmr({ type: "notice", text: "old" }));
      await page.evaluate(() => window.__kmr({ type: "turn.completed", status: "stopped" }));
      await release(page, "computer_state", { result: { folders: [], german: true } });
      await page.waitForFunction(() => document.documentElement.lang === "de");
      assert.equal(await page.textContent("#hChats"), "Unterhaltungen");
      assert.equal(await page.getAttribute("#newChat", "title"), "Neue Unterhaltung (Strg+N)");
      assert.equal(await page.textContent("#emptyH"), "Mit Ordnern auf deinem Computer arbeiten");
      assert.deepEqual((await feed_rows(page)).map(([, line]) => line), ["old", "Stopped."], "the feed keeps its language");
    });
  });

  test("the conversation dates in the page's form", async () => {
    for (const [german, date] of [[false, "05/03"], [true, "05.03."]]) {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_computer(session, { answers: { computer_state: { result: { folders: [{ path: FOLDER, running: true }], german, log: [{ type: "started" }, READY] } } } });
        await session.page.waitForSelector("#chats .row");
        assert.equal(await session.page.textContent("#chats .row .date"), date);
      });
    }
  });
});
