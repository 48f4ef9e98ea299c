// The Computer page's composer and header over a fake command bridge: prompts, shell commands, slash
// commands and file mentions with their suggestions, pictures, text files, dropped and picked items,
// screenshots, the limits, the header's settings, the menu and the vault dialog. Every case opens one
// running folder, lets the page start it and hands the agent's events to the page's hook as the host does.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launch_chromium } from "./support/chromium.mjs";
import { answer, answer_once, bridge_calls, install_fake_bridge } from "./support/fake_bridge.mjs";
import { APP_ORIGIN } from "./support/local_pages.mjs";
import { with_session } from "./support/page_session.mjs";
import { png_bytes, png_data_url } from "./support/pictures.mjs";

const COMPUTER_PAGE = `${APP_ORIGIN}/computer.html`;
const FOLDER = "/home/ada/project";
const OTHER = "/home/ada/other";

const COMMANDS = [
  { name: "review", description: "Review the changes" },
  { name: "rewind", description: "Go back" },
  { name: "reset", description: "Start over" },
  { name: "init", description: "Write the project notes" },
];
const PRESETS = { fast: "Answer briefly", formal: "Formal tone", slow: "Think long" };
const READY = {
  type: "ready",
  sessions: [],
  commands: COMMANDS,
  presets: PRESETS,
  models: [
    { id: "m-small", name: "Small" },
    { id: "m-large", name: "Large" },
  ],
  model: "m-small",
  email: "ada@example.org",
  mode: "forge",
};
const RED = png_data_url([220, 40, 40]);

let browser;
before(async () => {
  browser = await launch_chromium();
});
after(async () => {
  await browser?.close();
});

// Hands one agent event of the open folder to the page, as the host's hook call does.
function agent_event(page, event, folder = FOLDER) {
  return page.evaluate(([e, f]) => window.__kmr(e, f), [event, folder]);
}

// Opens the page on one running folder whose agent is ready (unless `ready` is false).
async function open_ready({ context, page }, { answers = {}, ready = true, settings = null } = {}) {
  await install_fake_bridge(context, {
    computer_state: {
      result: {
        folders: [{ path: FOLDER, running: true, busy: false, waiting: false }],
        german: false,
        platform: "linux",
      },
    },
    computer_start: { result: true },
    computer_send: { result: null },
    ...answers,
  });
  await page.setViewportSize({ width: 1120, height: 780 });
  await page.goto(COMPUTER_PAGE);
  await page.waitForFunction(() =>
    window.__kestmorTestBridge.calls.some((call) => call.command === "computer_start"),
  );
  await agent_event(page, { type: "started", folder: FOLDER });
  if (ready) {
    await agent_event(page, READY);
    if (settings) await agent_event(page, { type: "settings", ...settings });
    await page.waitForSelector("#q", { state: "visible" });
  }
}

// The messages that reached the agent, in order.
async function sent(page) {
  return (await bridge_calls(page)).filter((call) => call.command === "computer_send").map((call) => call.args.msg);
}

async function calls_of(page, command) {
  return (await bridge_calls(page)).filter((call) => call.command === command).map((call) => call.args);
}

async function wait_for_sent(page, count) {
  await page.waitForFunction(
    (n) => window.__kestmorTestBridge.calls.filter((call) => call.command === "computer_send").length >= n,
    count,
  );
  return sent(page);
}

// Lets the page's pending work run: a bridge answer and the follow-up it starts.
function settle(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
}

async function type_into(page, text) {
  await page.focus("#q");
  await page.keyboard.type(text);
}

function composer(page) {
  return page.evaluate(() => {
    const q = document.getElementById("q");
    return {
      text: q.value,
      caret: q.selectionStart,
      placeholder: q.placeholder,
      shell: document.getElementById("box").classList.contains("shell"),
      term: document.getElementById("term").classList.contains("on"),
      hint: document.getElementById("hint").textContent,
      stop: !document.getElementById("stop").hidden,
      send: document.getElementById("send").textContent,
    };
  });
}

function suggestions(page) {
  return page.evaluate(() => {
    const pop = document.getElementById("pop");
    if (pop.hidden) return null;
    return [...pop.children].map((row) => ({
      label: row.querySelector(".lbl").textContent,
      desc: row.querySelector(".desc")?.textContent ?? "",
      on: row.classList.contains("on"),
    }));
  });
}

function feed_lines(page, selector) {
  return page.$$eval(`#items ${selector}`, (lines) => lines.map((line) => line.textContent));
}

function thumbs(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById("thumbs").hidden,
    pictures: [...document.querySelectorAll("#thumbs img")].map((image) => image.getAttribute("src")),
    docs: [...document.querySelectorAll("#thumbs .docchip")].map((chip) => chip.textContent),
  }));
}

function paste_files(page, files) {
  return page.evaluate((list) => {
    const data = new DataTransfer();
    for (const { name, type, size, base64 } of list) {
      const bytes = base64 ? Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)) : new Uint8Array(size);
      data.items.add(new File([bytes], name, { type }));
    }
    const paste = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    document.getElementById("q").dispatchEvent(paste);
    return paste.defaultPrevented;
  }, files);
}

const png_file = (name, colour = [10, 20, 30]) => ({
  name,
  type: "image/png",
  base64: png_bytes(colour).toString("base64"),
});

function dropped(page, items) {
  return page.evaluate((list) => window.__kmrDrop(list), items);
}

const item = (path, extra = {}) => ({
  path,
  name: path.split("/").filter(Boolean).pop() ?? path,
  dir: false,
  size: 10,
  image: false,
  ...extra,
});

describe("computer composer", () => {
  describe("sending", () => {
    // [label, what to do, the messages expected, the composer afterwards (partial)]
    const cases = [
      ["Enter with nothing typed sends nothing", async (page) => page.focus("#q").then(() => page.keyboard.press("Enter")), [], { text: "" }],
      [
        "Shift+Enter inserts a line break",
        async (page) => {
          await type_into(page, "one");
          await page.keyboard.press("Shift+Enter");
          await page.keyboard.type("two");
        },
        [],
        { text: "one\ntwo" },
      ],
      [
        "Enter sends the trimmed text as a prompt and empties the field",
        async (page) => {
          await type_into(page, "  fix the tests  ");
          await page.keyboard.press("Enter");
        },
        [{ type: "prompt", text: "fix the tests" }],
        { text: "" },
      ],
      [
        "Ctrl+Enter while idle sends without now",
        async (page) => {
          await type_into(page, "go");
          await page.keyboard.press("Control+Enter");
        },
        [{ type: "prompt", text: "go" }],
        { text: "" },
      ],
      [
        "Ctrl+Enter while busy sends now; plain Enter while busy does not",
        async (page) => {
          await agent_event(page, { type: "turn.started" });
          await type_into(page, "first");
          await page.keyboard.press("Enter");
          await wait_for_sent(page, 1);
          await type_into(page, "second");
          await page.keyboard.press("Control+Enter");
        },
        [
          { type: "prompt", text: "first" },
          { type: "prompt", text: "second", now: true },
        ],
        { text: "", stop: true },
      ],
      [
        "Send sends without now even while busy",
        async (page) => {
          await agent_event(page, { type: "turn.started" });
          await type_into(page, "later");
          await page.click("#send");
        },
        [{ type: "prompt", text: "later" }],
        { text: "" },
      ],
      [
        "Escape while busy cancels; Stop too",
        async (page) => {
          await agent_event(page, { type: "turn.started" });
          await page.focus("#q");
          await page.keyboard.press("Escape");
          await page.click("#stop");
        },
        [{ type: "cancel" }, { type: "cancel" }],
        { stop: true },
      ],
      ["Escape while idle sends nothing", async (page) => page.focus("#q").then(() => page.keyboard.press("Escape")), [], {}],
      [
        '"!" in the empty field is shell mode for one message, not a character',
        async (page) => {
          await type_into(page, "!");
          assert.deepEqual(await composer(page), {
            ...(await composer(page)),
            text: "",
            shell: true,
            placeholder: "Run a command in the folder, e.g. npm test",
          });
          await page.keyboard.type("ls -la");
          await page.keyboard.press("Enter");
        },
        [{ type: "shell", command: "ls -la" }],
        { text: "", shell: false, placeholder: "What should Kestmor do?  / for commands, @ for files, ! for terminal" },
      ],
      [
        '"!ls" typed in one-message shell mode runs "ls"',
        async (page) => {
          await type_into(page, "!!ls");
          await page.keyboard.press("Enter");
        },
        [{ type: "shell", command: "ls" }],
        { shell: false },
      ],
      [
        "Backspace in the empty field leaves shell mode",
        async (page) => {
          await type_into(page, "!");
          await page.keyboard.press("Backspace");
          await page.keyboard.type("hello");
          await page.keyboard.press("Enter");
        },
        [{ type: "prompt", text: "hello" }],
        { shell: false },
      ],
      [
        "the terminal button keeps shell mode across messages until pressed again",
        async (page) => {
          await page.click("#term");
          await page.keyboard.type("make");
          await page.keyboard.press("Enter");
          await wait_for_sent(page, 1);
          await page.keyboard.type("make test");
          await page.keyboard.press("Enter");
          await wait_for_sent(page, 2);
          assert.equal((await composer(page)).shell, true);
          await page.click("#term");
          await page.keyboard.type("done?");
          await page.keyboard.press("Enter");
        },
        [
          { type: "shell", command: "make" },
          { type: "shell", command: "make test" },
          { type: "prompt", text: "done?" },
        ],
        { shell: false, term: false },
      ],
    ];
    for (const [label, act, messages, after_state] of cases) {
      test(label, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_ready(session);
          const { page } = session;
          await act(page);
          if (messages.length) await wait_for_sent(page, messages.length);
          await settle(page);
          assert.deepEqual(await sent(page), messages);
          const state = await composer(page);
          for (const [key, value] of Object.entries(after_state)) assert.deepEqual(state[key], value, key);
        });
      });
    }

    test("the composer's labels follow busy: Stop, placeholder and hint", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        const idle = {
          placeholder: "What should Kestmor do?  / for commands, @ for files, ! for terminal",
          hint: "Enter to send · Shift+Enter new line",
          stop: false,
          send: "Send",
        };
        const pick = (state) => ({ placeholder: state.placeholder, hint: state.hint, stop: state.stop, send: state.send });
        assert.deepEqual(pick(await composer(page)), idle);
        await agent_event(page, { type: "turn.started" });
        assert.deepEqual(pick(await composer(page)), {
          placeholder: "Message for the next step (Ctrl+Enter: now, interrupts)",
          hint: "Working…",
          stop: true,
          send: "Send",
        });
        await agent_event(page, { type: "turn.completed", status: "done" });
        assert.deepEqual(pick(await composer(page)), idle);
      });
    });

    test("the text area grows with its text up to 240 px", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        const height = () => page.$eval("#q", (q) => q.getBoundingClientRect().height);
        const empty = await height();
        assert.ok(empty >= 44, `at least 44 px, got ${empty}`);
        await type_into(page, "a\nb\nc\nd");
        const four = await height();
        assert.ok(four > empty, `four lines (${four}) are higher than none (${empty})`);
        await page.$eval("#q", (q) => {
          q.value = "line\n".repeat(60);
          q.dispatchEvent(new Event("input"));
        });
        assert.equal(await height(), 240);
      });
    });

    test("a failed send shows its error in the feed and keeps the text; without a ready agent nothing is sent", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, { answers: { computer_send: { error: "not running" } } });
        const { page } = session;
        await type_into(page, "are you there?");
        await page.keyboard.press("Enter");
        await page.waitForSelector("#items .err");
        assert.deepEqual(await feed_lines(page, ".err"), ["not running"]);
        assert.equal((await composer(page)).text, "are you there?");

        await agent_event(page, { type: "exit", code: 0, stderr: "" });
        await page.$eval("#q", (q) => q.focus());
        await page.keyboard.press("Enter");
        await settle(page);
        assert.equal((await sent(page)).length, 1, "no send once the agent has ended");
      });
    });
  });

  describe("suggestions", () => {
    test('"/re" lists the commands that begin with it; the arrows wrap; Enter takes the entry', async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        await type_into(page, "/re");
        assert.deepEqual(await suggestions(page), [
          { label: "/review", desc: "Review the changes", on: true },
          { label: "/rewind", desc: "Go back", on: false },
          { label: "/reset", desc: "Start over", on: false },
        ]);
        await page.keyboard.press("ArrowUp");
        assert.deepEqual((await suggestions(page)).map((entry) => entry.on), [false, false, true]);
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown");
        assert.deepEqual((await suggestions(page)).map((entry) => entry.on), [false, true, false]);
        await page.keyboard.press("Enter");
        assert.equal((await composer(page)).text, "/rewind ");
        assert.equal(await suggestions(page), null);
        assert.deepEqual(await sent(page), [], "taking an entry sends nothing");
        await page.keyboard.press("Enter");
        assert.deepEqual(await wait_for_sent(page, 1), [{ type: "prompt", text: "/rewind" }]);
      });
    });

    // [typed, the labels listed (null: no list)]
    const lists = [
      ["/", ["/review", "/rewind", "/reset", "/init"]],
      ["/RE", ["/review", "/rewind", "/reset"]],
      ["/x", null],
      ["/pres", ["/presets fast", "/presets formal", "/presets slow"]],
      ["/presets f", ["/presets fast", "/presets formal"]],
      ["/presets fo", ["/presets formal"]],
      ["/re view", null],
      [" /re", null],
      ["see /re", null],
    ];
    test("slash commands and presets by what is typed", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        for (const [typed, labels] of lists) {
          await page.fill("#q", "");
          await type_into(page, typed);
          const shown = await suggestions(page);
          assert.deepEqual(shown && shown.map((entry) => entry.label), labels, typed);
          if (labels?.[0]?.startsWith("/presets")) assert.equal(shown[0].desc, PRESETS[labels[0].slice(9)]);
        }
      });
    });

    test("at most 40 commands are listed; Tab takes, a press of the mouse takes, Escape only closes", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        const many = Array.from({ length: 50 }, (_, n) => ({ name: `c${String(n).padStart(2, "0")}`, description: "" }));
        await agent_event(page, { type: "commands", items: many, presets: {} });
        await type_into(page, "/c");
        assert.equal((await suggestions(page)).length, 40);
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Tab");
        assert.equal((await composer(page)).text, "/c01 ");

        await page.fill("#q", "");
        await type_into(page, "/c4");
        await page.dispatchEvent("#pop .sug:nth-child(3)", "mousedown");
        assert.equal((await composer(page)).text, "/c42 ");
        assert.equal(await page.evaluate(() => document.activeElement.id), "q");

        await agent_event(page, { type: "turn.started" });
        await page.fill("#q", "");
        await type_into(page, "/c");
        await page.keyboard.press("Escape");
        assert.equal(await suggestions(page), null);
        assert.equal((await composer(page)).text, "/c");
        await settle(page);
        assert.deepEqual(await sent(page), [], "Escape over the list does not cancel the turn");
      });
    });

    test('a word beginning with "@" asks for files after 120 ms, and the answer offers them at the caret', async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        // The mention arrives as one input: typed key by key on a busy machine, the 120 ms could pass
        // between its letters and ask for a shorter word first.
        await type_into(page, "look at ");
        await page.keyboard.insertText("@sr");
        assert.deepEqual(await wait_for_sent(page, 1), [{ type: "files", query: "sr" }], "one query for the last word");
        await agent_event(page, { type: "files", items: ["src/main.c", "src/util.c"] });
        assert.deepEqual(await suggestions(page), [
          { label: "@src/main.c", desc: "", on: true },
          { label: "@src/util.c", desc: "", on: false },
        ]);
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
        assert.deepEqual(await composer(page).then(({ text, caret }) => ({ text, caret })), {
          text: "look at @src/util.c ",
          caret: 20,
        });
        assert.equal(await suggestions(page), null);

        // A mention in the middle of the text is replaced where it stands.
        await page.$eval("#q", (q) => {
          q.value = "a @x b";
          q.setSelectionRange(4, 4);
          q.dispatchEvent(new Event("input"));
        });
        await wait_for_sent(page, 2);
        await agent_event(page, { type: "files", items: ["x/y.txt"] });
        await page.keyboard.press("Tab");
        assert.deepEqual(await composer(page).then(({ text, caret }) => ({ text, caret })), {
          text: "a @x/y.txt  b",
          caret: 11,
        });
        await settle(page);
        assert.equal((await sent(page)).length, 2, "taking an entry sends nothing");
      });
    });

    test("a files answer after the caret left the mention, an empty answer and shell mode show no list", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        await type_into(page, "@a");
        await wait_for_sent(page, 1);
        await agent_event(page, { type: "files", items: [] });
        assert.equal(await suggestions(page), null);
        await page.keyboard.type(" done");
        await agent_event(page, { type: "files", items: ["a.txt"] });
        assert.equal(await suggestions(page), null);

        await page.fill("#q", "");
        await page.click("#term");
        await page.keyboard.type("/re");
        assert.equal(await suggestions(page), null);
      });
    });
  });

  describe("pictures, text files and screenshots", () => {
    test("pasted pictures are attached, sent with the prompt and cleared; other files are skipped", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        const files = [
          png_file("a.png"),
          { name: "big.png", type: "image/png", size: 9_000_000 },
          { name: "exact.png", type: "image/png", size: 8_388_608 },
          { name: "notes.txt", type: "text/plain", size: 10 },
          { name: "vector.svg", type: "image/svg+xml", size: 10 },
        ];
        assert.equal(await paste_files(page, files), true);
        await page.waitForFunction(() => document.querySelectorAll("#thumbs img").length === 2);
        await settle(page);
        assert.equal((await composer(page)).hint, "Enter to send · Shift+Enter new line", "skipped without a word");
        assert.equal(await page.getAttribute("#thumbs img", "title"), "Remove");

        await type_into(page, "what is this?");
        await page.keyboard.press("Enter");
        const [message] = await wait_for_sent(page, 1);
        assert.equal(message.type, "prompt");
        assert.equal(message.text, "what is this?");
        assert.deepEqual(
          message.images.map((picture) => picture.name),
          ["a.png", "exact.png"],
        );
        assert.equal(message.images[0].dataUrl, `data:image/png;base64,${files[0].base64}`);
        await page.waitForFunction(() => document.getElementById("thumbs").hidden);
        assert.deepEqual(await thumbs(page), { shown: false, pictures: [], docs: [] });
      });
    });

    test("a picture alone can be sent; a ninth is refused; a click removes one", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        await paste_files(page, Array.from({ length: 9 }, (_, n) => png_file(`p${n}.png`, [n * 20, 0, 0])));
        await page.waitForSelector("#items .note");
        assert.deepEqual(await feed_lines(page, ".note"), ["At most 8 pictures."]);
        assert.equal((await thumbs(page)).pictures.length, 8);
        await page.click("#thumbs img:nth-child(2)");
        assert.equal((await thumbs(page)).pictures.length, 7);

        await page.focus("#q");
        await page.keyboard.press("Enter");
        const [message] = await wait_for_sent(page, 1);
        assert.deepEqual(
          { text: message.text, names: message.images.map((picture) => picture.name) },
          { text: "", names: ["p0.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png", "p7.png"] },
        );
      });
    });

    test("a shell command leaves the attachments in place; a model without vision says so in the hint", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, { settings: { mode: "forge", vision: false } });
        const { page } = session;
        const plain_hint = "Enter to send · Shift+Enter new line";
        assert.equal((await composer(page)).hint, plain_hint);
        await paste_files(page, [png_file("a.png")]);
        await page.waitForSelector("#thumbs img");
        assert.equal((await composer(page)).hint, "This model cannot see images: pick one with vision above.");
        await agent_event(page, { type: "settings", mode: "forge", vision: true });
        assert.equal((await composer(page)).hint, plain_hint);

        await type_into(page, "!ls");
        await page.keyboard.press("Enter");
        assert.deepEqual(await wait_for_sent(page, 1), [{ type: "shell", command: "ls" }]);
        await settle(page);
        assert.equal((await thumbs(page)).pictures.length, 1);
      });
    });

    test("screenshots: the button begins a capture; the shots come as screen.png up to 8; failures", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, { answers: { capture_take: { result: Array(5).fill(RED) } } });
        const { page } = session;
        await page.$eval("#shot", (button) => button.click());
        await settle(page);
        assert.deepEqual(await calls_of(page, "capture_begin"), ["(none)"]);

        await page.evaluate(() => window.__kmrShots());
        await page.waitForFunction(() => document.querySelectorAll("#thumbs img").length === 5);
        await page.evaluate(() => window.__kmrShots());
        await page.waitForFunction(() => document.querySelectorAll("#thumbs img").length === 8);
        await settle(page);
        assert.equal((await thumbs(page)).pictures.length, 8);
        assert.equal(await page.evaluate(() => document.activeElement.id), "q");

        await answer(page, "capture_take", { error: "nothing" });
        await page.evaluate(() => window.__kmrShots());
        await answer_once(page, "capture_begin", { error: "no monitor" });
        await page.$eval("#shot", (button) => button.click());
        await page.waitForSelector("#items .note");
        assert.deepEqual(await feed_lines(page, ".note"), ["no monitor"]);

        await page.focus("#q");
        await page.keyboard.press("Enter");
        const [message] = await wait_for_sent(page, 1);
        assert.deepEqual(new Set(message.images.map((picture) => picture.name)), new Set(["screen.png"]));
      });
    });

    test("the paper clip picks files and takes them as drops; a failed pick opens the file input", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, {
          answers: {
            computer_pick_files: { result: [item(`${FOLDER}/src/main.c`)] },
          },
        });
        const { page } = session;
        await page.click("#attach");
        await page.waitForFunction(() => document.getElementById("q").value !== "");
        assert.equal((await composer(page)).text, "@src/main.c ");

        await answer(page, "computer_pick_files", { error: "not allowed" });
        const chooser = page.waitForEvent("filechooser");
        await page.click("#attach");
        await (await chooser).setFiles([{ name: "c.png", mimeType: "image/png", buffer: png_bytes([1, 2, 3]) }]);
        await page.waitForSelector("#thumbs img");
      });
    });
  });

  describe("dropped items", () => {
    // [label, the items, replies of computer_read_dropped by path, text after, docs after, notes, pictures]
    const big_text = "é".repeat(150_000) + "😀".repeat(150_000);
    const cases = [
      ["a file inside the folder becomes a mention", [item(`${FOLDER}/src/main.c`)], {}, "@src/main.c ", [], []],
      ["a place with a space is quoted", [item(`${FOLDER}/my notes/a b.txt`)], {}, '@"my notes/a b.txt" ', [], []],
      ["a subfolder ends with a slash", [item(`${FOLDER}/src`, { dir: true })], {}, "@src/ ", [], []],
      ["the folder itself adds nothing", [item(`${FOLDER}/`, { dir: true })], {}, "", [], []],
      [
        "several mentions in one drop, separated by spaces",
        [item(`${FOLDER}/a.c`), item(`${FOLDER}/lib`, { dir: true }), item(`${FOLDER}/b.c`)],
        {},
        "@a.c @lib/ @b.c ",
        [],
        [],
      ],
      [
        "a prefix of the folder's name is not inside it",
        [item(`${FOLDER}-old/x.txt`)],
        { [`${FOLDER}-old/x.txt`]: { result: { kind: "text", data: "old" } } },
        "",
        ["📄 x.txt  ✕"],
        [],
      ],
      [
        "a text file elsewhere is attached",
        [item(`${OTHER}/notes.md`)],
        { [`${OTHER}/notes.md`]: { result: { kind: "text", data: "# Notes" } } },
        "",
        ["📄 notes.md  ✕"],
        [],
      ],
      [
        "a text of 300,000 characters is cut to 200,000 and says so",
        [item(`${OTHER}/long.txt`)],
        { [`${OTHER}/long.txt`]: { result: { kind: "text", data: big_text } } },
        "",
        ["📄 long.txt (shortened)  ✕"],
        [],
      ],
      [
        "a big file, a binary file and a failed read are notices",
        [item(`${OTHER}/huge.log`), item(`${OTHER}/app.exe`), item(`${OTHER}/gone.txt`)],
        {
          [`${OTHER}/huge.log`]: { result: { kind: "skip", data: "big" } },
          [`${OTHER}/app.exe`]: { result: { kind: "skip", data: "binary" } },
          [`${OTHER}/gone.txt`]: { error: "not dropped" },
        },
        "",
        [],
        [
          "huge.log is too large to attach.",
          "app.exe is not a text or picture file. Put it in the project folder so Kestmor can use it.",
          "gone.txt: not dropped",
        ],
      ],
    ];
    for (const [label, items, reads, text, docs, notes] of cases) {
      test(label, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_ready(session);
          const { page } = session;
          await page.evaluate((table) => {
            const bridge = window.__kestmorIpc;
            const invoke = bridge.invoke.bind(bridge);
            bridge.invoke = (command, args) => {
              if (command !== "computer_read_dropped") return invoke(command, args);
              window.__kestmorTestBridge.calls.push({ command, args });
              const reply = table[args.path] ?? { error: "unexpected" };
              return "error" in reply ? Promise.reject(reply.error) : Promise.resolve(reply.result);
            };
          }, reads);
          await dropped(page, items);
          assert.equal((await composer(page)).text, text);
          assert.deepEqual((await thumbs(page)).docs, docs);
          assert.deepEqual(await feed_lines(page, ".note"), notes);
          assert.deepEqual(
            (await calls_of(page, "computer_read_dropped")).map((args) => args.path),
            Object.keys(reads),
            "only files outside the folder are read, in order",
          );
          assert.equal(await page.evaluate(() => document.activeElement.id), "q");
        });
      });
    }

    test("a cut text keeps 200,000 characters, and a prompt carries each file as a block before the text", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, {
          answers: { computer_read_dropped: { result: { kind: "text", data: "x😀".repeat(150_000) } } },
        });
        const { page } = session;
        await dropped(page, [item(`${OTHER}/long.txt`)]);
        await answer(page, "computer_read_dropped", { result: { kind: "text", data: "a = 1" } });
        await dropped(page, [item(`${OTHER}/conf.ini`)]);
        await type_into(page, "compare");
        await page.keyboard.press("Enter");
        const [message] = await wait_for_sent(page, 1);
        const blocks = message.text.split("\n~~~~\n");
        assert.equal(blocks[0], "[File: long.txt (shortened)]");
        assert.equal([...blocks[1]].length, 200_000);
        assert.equal(blocks[1], "x😀".repeat(100_000));
        assert.equal(message.text.slice(message.text.indexOf("\n~~~~\n\n[File: conf.ini]")),
          "\n~~~~\n\n[File: conf.ini]\n~~~~\na = 1\n~~~~\n\ncompare");
        assert.equal("images" in message, false);
        await page.waitForFunction(() => document.getElementById("thumbs").hidden);
      });
    });

    test("pictures from drops count toward the limit; mentions go in at the caret", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, { answers: { computer_read_dropped: { result: { kind: "image", data: RED } } } });
        const { page } = session;
        await dropped(page, Array.from({ length: 9 }, (_, n) => item(`${OTHER}/p${n}.png`, { image: true })));
        assert.equal((await thumbs(page)).pictures.length, 8);
        assert.deepEqual(await feed_lines(page, ".note"), ["At most 8 pictures."]);

        await page.$eval("#q", (q) => {
          q.value = "compare and";
          q.setSelectionRange(7, 7);
        });
        await dropped(page, [item(`${FOLDER}/a.c`)]);
        assert.deepEqual(await composer(page).then(({ text, caret }) => ({ text, caret })), {
          text: "compare @a.c  and",
          caret: 13,
        });
        await page.$eval("#q", (q) => q.setSelectionRange(0, 0));
        await dropped(page, [item(`${FOLDER}/b.c`)]);
        assert.equal((await composer(page)).text, "compare @a.c  and @b.c ");
      });
    });

    test("a folder from elsewhere is added with a notice; a failed addition is a notice", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, { answers: { computer_add_dropped_folder: { result: OTHER } } });
        const { page } = session;
        const refreshes = async () => (await calls_of(page, "computer_state")).length;
        const before_drop = await refreshes();
        await dropped(page, [item(OTHER, { dir: true })]);
        assert.deepEqual(await calls_of(page, "computer_add_dropped_folder"), [{ path: OTHER }]);
        assert.deepEqual(await feed_lines(page, ".note"), ["Folder added: other"]);
        assert.ok((await refreshes()) > before_drop, "the folder list is refreshed");
        assert.deepEqual(
          (await calls_of(page, "computer_start")).map((args) => args.folder),
          [FOLDER],
          "with an agent ready the added folder is not opened",
        );
        await answer(page, "computer_add_dropped_folder", { error: "not a folder" });
        await dropped(page, [item("/srv/data", { dir: true })]);
        assert.deepEqual(await feed_lines(page, ".note"), ["Folder added: other", "not a folder"]);
      });
    });

    test("with no agent ready: files ask for a folder first, and an added folder is opened", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, { ready: false, answers: { computer_add_dropped_folder: { result: OTHER } } });
        const { page } = session;
        await dropped(page, [item(`${FOLDER}/src/main.c`)]);
        assert.equal(await page.textContent("#panelNote"), "Open a folder first, then attach files.");
        assert.equal(await page.isVisible("#panelNote"), true, "the notice shows on the panel, where the user looks");
        assert.deepEqual(await calls_of(page, "computer_read_dropped"), []);

        await dropped(page, [item(`${FOLDER}/src`, { dir: true }), item(`/tmp/x`, { dir: true })]);
        assert.deepEqual(
          (await calls_of(page, "computer_add_dropped_folder")).map((args) => args.path),
          [`${FOLDER}/src`, "/tmp/x"],
          "with no agent ready, even a subfolder of the open one is added",
        );
        await page.waitForFunction(
          (other) => window.__kestmorTestBridge.calls.some((c) => c.command === "computer_start" && c.args.folder === other),
          OTHER,
        );
      });
    });

    test("an empty drop does nothing; Windows paths compare without case and with either slash", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, {
          answers: {
            computer_state: {
              result: {
                folders: [{ path: "C:\\Projects\\App", running: true, busy: false, waiting: false }],
                german: false,
                platform: "windows",
              },
            },
          },
          ready: false,
        });
        const { page } = session;
        await agent_event(page, { type: "started", folder: "C:\\Projects\\App" }, "C:\\Projects\\App");
        await agent_event(page, READY, "C:\\Projects\\App");
        const count = (await bridge_calls(page)).length;
        await dropped(page, []);
        assert.equal((await bridge_calls(page)).length, count, "no host call for an empty drop");
        await dropped(page, [item("c:/projects/app/Src/Main.c"), item("C:\\Projects\\App\\", { dir: true })]);
        assert.equal((await composer(page)).text, "@Src/Main.c ");
        assert.equal(await page.isVisible("#shot"), true, "the screenshot button shows on Windows");
      });
    });
  });

  describe("header", () => {
    function header(page) {
      return page.evaluate(() => {
        const element = (id) => document.getElementById(id);
        return {
          modes: [...element("modes").querySelectorAll("button")].map((b) => [b.dataset.m, b.classList.contains("on"), b.title]),
          model: element("model").value,
          reasoning: element("reasoning").hidden
            ? null
            : { value: element("reasoning").value, options: [...element("reasoning").options].map((o) => o.textContent) },
          web: [element("web").classList.contains("on"), element("web").title],
          browser: [element("browser").classList.contains("on"), element("browser").title],
          vault: [element("vault").classList.contains("on"), element("vault").textContent],
          meter: [element("meterBar").style.width, element("meter").title],
          cost: [element("cost").textContent, element("cost").title],
          bal: element("bal").textContent,
          goal: element("goalBar").hidden ? null : element("goalBar").textContent,
        };
      });
    }

    test("the settings event draws the header", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        const mode_titles = {
          scout: "Scout: read and plan only",
          forge: "Forge: asks before edits and commands",
          auto: "Auto: edits and runs without asking",
        };
        const cases = [
          [
            { mode: "auto", model: "m-large", levels: ["low", "high"], reasoning: "high", web: true, browser: false, vault: "3 logins" },
            {
              modes: [["scout", false, mode_titles.scout], ["forge", false, mode_titles.forge], ["auto", true, mode_titles.auto]],
              model: "m-large",
              reasoning: { value: "high", options: ["Thinking: low", "Thinking: high"] },
              web: [true, "Web search (small fee per search)"],
              browser: [false, "Kestmor uses a visible browser on this computer"],
              vault: [true, "Vault open (3 logins)"],
            },
          ],
          [
            { mode: "scout", levels: ["only"], vault: null, context: { used: 1234567, max: 2000000 }, cost_usd: 0.0512, balance_usd: 12.5 },
            {
              modes: [["scout", true, mode_titles.scout], ["forge", false, mode_titles.forge], ["auto", false, mode_titles.auto]],
              model: "m-large",
              reasoning: null,
              vault: [false, "Vault"],
              meter: ["62%", `Context ${(1234567).toLocaleString()} / ${(2000000).toLocaleString()} (62%)`],
              cost: ["$0.0512", "Cost of this session"],
              bal: "Credit $12.50",
            },
          ],
          [
            { context: { used: 900, max: 600 }, cost_usd: 0.1, goal: "ship it", goal_paused: true },
            { meter: ["100%", `Context 900 / 600 (100%)`], cost: ["$0.10", "Cost of this session"], bal: "", goal: "Goal: ship it (paused)" },
          ],
          [{ context: { used: 42 }, goal: "ship it" }, { meter: ["0%", "Context 42"], cost: ["$0.0000", "Cost of this session"], goal: "Goal: ship it" }],
          [{ context: "much", web: "yes", cost_usd: "a lot" }, { meter: ["0%", "Context 0"], web: [false, "Web search (small fee per search)"], goal: null }],
        ];
        for (const [settings, expected] of cases) {
          await agent_event(page, { type: "settings", ...settings });
          const shown = await header(page);
          for (const [key, value] of Object.entries(expected)) {
            assert.deepEqual(shown[key], value, `${key} of ${JSON.stringify(settings)}`);
          }
        }
      });
    });

    test("the controls send the agent's settings", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session, {
          settings: { mode: "forge", web: true, browser: false, levels: ["low", "mid", "high"], reasoning: "low" },
        });
        const { page } = session;
        await page.click("#web");
        await page.click("#browser");
        await page.selectOption("#model", "m-large");
        await page.selectOption("#reasoning", "high");
        await page.click('#modes button[data-m="scout"]');
        await page.click('#modes button[data-m="auto"]');
        assert.deepEqual(await wait_for_sent(page, 6), [
          { type: "set", key: "web", value: false },
          { type: "set", key: "browser", value: true },
          { type: "model", id: "m-large" },
          { type: "set", key: "reasoning", value: "high" },
          { type: "mode", mode: "scout" },
          { type: "mode", mode: "auto" },
        ]);
        assert.deepEqual(await feed_lines(page, ".note"), [
          "Auto runs commands without asking. Only use it in folders you trust.",
        ]);
        await agent_event(page, { type: "settings", mode: "auto" });
        await page.click('#modes button[data-m="auto"]');
        await wait_for_sent(page, 7);
        assert.equal((await feed_lines(page, ".note")).length, 1, "no warning when Auto is already on");
      });
    });

    test("the menu: separators, commands, restart and stop", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_ready(session);
        const { page } = session;
        await page.click("#more");
        const entries = await page.$$eval("#menu > *", (nodes) =>
          nodes.map((node) => (node.tagName === "BUTTON" ? node.textContent : "-")),
        );
        assert.deepEqual(entries, [
          "Show changes (git)",
          "Undo last changes",
          "Redo",
          "Rewind…",
          "-",
          "Review changes",
          "Summarise conversation",
          "Save as Markdown",
          "Fork a copy",
          "-",
          "Status and cost",
          "MCP servers",
          "Skills",
          "Routines",
          "All commands",
          "-",
          "Restart agent",
          "Stop the agent in this folder",
        ]);
        await page.click("#more");
        assert.equal(await page.isVisible("#menu"), false, "a second click closes it");

        await page.click("#more");
        await page.click("#menu >> text=Show changes (git)");
        assert.equal(await page.isVisible("#menu"), false);
        assert.deepEqual(await wait_for_sent(page, 1), [{ type: "command", text: "/diff" }]);

        await page.click("#more");
        await page.click("#menu >> text=Restart agent");
        await page.waitForFunction(() => window.__kestmorTestBridge.calls.filter((c) => c.command === "computer_start").length === 2);
        assert.deepEqual((await calls_of(page, "computer_start"))[1], { folder: FOLDER, restart: true });

        await agent_event(page, { type: "started", folder: FOLDER });
        await agent_event(page, READY);
        await page.click("#more");
        await page.click("#menu >> text=Stop the agent in this folder");
        await page.waitForFunction(() => document.getElementById("emptyP").textContent === "The agent ended.");
        assert.deepEqual(await calls_of(page, "computer_stop"), [{ folder: FOLDER }]);
        assert.equal(await page.textContent("#emptyH"), "project");
        assert.equal(await page.isVisible("#head"), false);
      });
    });

    test("the vault: a dialog whose password goes only to the agent, errors in it, and the pill locks", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        const { page } = session;
        const console_lines = [];
        page.on("console", (message) => console_lines.push(message.text()));
        await open_ready(session, { settings: { vault: null }, answers: { computer_send: { hold: true } } });
        await page.click("#vault");
        await page.waitForSelector(".vaultbox input[type=password]");
        await page.waitForFunction(() => document.activeElement?.type === "password");
        assert.equal(await page.getAttribute(".vaultbox input", "placeholder"), "Vault password");
        assert.equal(await page.textContent(".vaultbox h3"), "Unlock the vault");
        await page.keyboard.press("Enter");
        assert.deepEqual(await sent(page), [], "an empty field sends nothing");
        await page.keyboard.type(" s3cret pw ");
        await page.keyboard.press("Enter");
        assert.deepEqual(await sent(page), [{ type: "vault", password: " s3cret pw " }]);
        assert.equal(await page.inputValue(".vaultbox input"), "", "the field is emptied at once");
        assert.equal(await page.textContent(".vaulterr"), "…");
        await page.evaluate(() => window.__kestmorTestBridge.release("computer_send", { result: null }));

        await agent_event(page, { type: "vault.error", text: "wrong password" });
        assert.equal(await page.textContent(".vaulterr"), "wrong password");
        await page.click(".vaultbox >> text=Unlock");
        assert.equal((await sent(page)).length, 1, "Unlock with an empty field sends nothing");
        await agent_event(page, { type: "vault.ok" });
        assert.equal(await page.$(".vaultbox"), null, "vault.ok closes the dialog");
        await agent_event(page, { type: "vault.error", text: "late" });
        assert.deepEqual(await feed_lines(page, ".err"), ["late"]);

        await agent_event(page, { type: "settings", vault: "2 entries" });
        await page.click("#vault");
        assert.deepEqual((await sent(page)).at(-1), { type: "vault.lock" });
        await page.evaluate(() => window.__kestmorTestBridge.release("computer_send", { result: null }));
        assert.equal(await page.$(".vaultbox"), null, "an open vault is locked, not asked for");

        await agent_event(page, { type: "settings", vault: null });
        await page.click("#vault");
        await page.waitForSelector(".vaultbox");
        await page.click(".vaultbox >> text=Cancel");
        assert.equal(await page.$(".vaultbox"), null);
        await agent_event(page, { type: "vault.error", text: "after cancel" });
        assert.deepEqual(await feed_lines(page, ".err"), ["late", "after cancel"]);
        assert.deepEqual(console_lines.filter((line) => line.includes("s3cret")), [], "the password is never logged");
      });
    });
  });

  test("in German the composer and header speak German", async () => {
    await with_session(browser, { locale: "de-DE" }, async (session) => {
      await open_ready(session, {
        answers: {
          computer_state: {
            result: { folders: [{ path: FOLDER, running: true, busy: false, waiting: false }], german: true, platform: "linux" },
          },
        },
        settings: { mode: "forge", levels: ["low", "high"], reasoning: "low", cost_usd: 2, balance_usd: 0.05 },
      });
      const { page } = session;
      const state = await composer(page);
      assert.deepEqual(
        { placeholder: state.placeholder, hint: state.hint, send: state.send },
        {
          placeholder: "Was soll Kestmor tun?  / für Befehle, @ für Dateien, ! für Terminal",
          hint: "Enter senden · Shift+Enter neue Zeile",
          send: "Senden",
        },
      );
      assert.equal(await page.textContent("#reasoning option"), "Denken: low");
      assert.equal(await page.getAttribute("#cost", "title"), "Kosten dieser Sitzung");
      assert.equal(await page.textContent("#bal"), "Guthaben $0.0500");
      assert.equal(await page.getAttribute("#web", "title"), "Web-Suche (kleine Gebühr pro Suche)");
      await agent_event(page, { type: "settings", goal: "fertig", goal_paused: true });
      assert.equal(await page.textContent("#goalBar"), "Ziel: fertig (pausiert)");
      await page.click("#term");
      assert.equal((await composer(page)).placeholder, "Befehl im Ordner ausführen, z. B. npm test");
    });
  });
});
