// The quick-ask page: one question with up to 8 pictures, sent over a fake command bridge. Every case runs the
// served page under its real policy in a window of the quick window's size.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launch_chromium } from "./support/chromium.mjs";
import { answer_once, bridge_calls, install_fake_bridge, release } from "./support/fake_bridge.mjs";
import { APP_ORIGIN } from "./support/local_pages.mjs";
import { with_session } from "./support/page_session.mjs";
import { png_bytes, png_data_url } from "./support/pictures.mjs";

const QUICK_PAGE = `${APP_ORIGIN}/quick.html`;
const MAX_FILE_BYTES = 15_728_640;
const INFO = { capture: true, shortcut: "Ctrl+Alt+Space", german: false };

const GERMAN = {
  lang: "de",
  placeholder: "Fragen Sie Kestmor …",
  send: "Senden",
  screen: "Bildschirm",
  pictures: "Bilder",
};
const ENGLISH = {
  lang: "en",
  placeholder: "Ask Kestmor…",
  send: "Send",
  screen: "Screen",
  pictures: "Pictures",
};
const GERMAN_KEYS = "Ctrl+Alt+Space  ·  Enter senden, Esc schließen";
const ENGLISH_KEYS = "Ctrl+Alt+Space  ·  Enter to send, Esc to close";

const RED = png_data_url([220, 40, 40]);
const GREEN = png_data_url([40, 200, 60]);
const BLUE = png_data_url([40, 80, 220]);
// Eight different pictures, for filling the page up to its limit.
const EIGHT = Array.from({ length: 8 }, (_, n) => png_data_url([n * 30, 100, 200 - n * 20]));

let browser;
before(async () => {
  browser = await launch_chromium();
});
after(async () => {
  await browser?.close();
});

// Opens the page with the fake bridge (unless `bridge` is false) answering `answers` on top of a host that
// offers capture and has no finished shots.
async function open_quick({ context, page }, { answers = {}, bridge = true } = {}) {
  if (bridge) {
    await install_fake_bridge(context, { quick_info: { result: INFO }, capture_take: { result: [] }, ...answers });
  }
  await page.setViewportSize({ width: 680, height: 156 });
  await page.goto(QUICK_PAGE);
}

function quick_state(page) {
  return page.evaluate(() => {
    const element = (id) => document.getElementById(id);
    return {
      text: element("q").value,
      pictures: [...element("thumbs").querySelectorAll("img")].map((image) => image.getAttribute("src")),
      note: element("note").textContent,
      send_enabled: !element("send").disabled,
      screen_label: element("shotText").textContent,
      strip_shown: !element("thumbs").hidden,
    };
  });
}

function page_texts(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    placeholder: document.getElementById("q").placeholder,
    send: document.getElementById("send").textContent,
    screen: document.getElementById("shotText").textContent,
    pictures: document.getElementById("pickText").textContent,
  }));
}

function picture_count(page) {
  return page.locator("#thumbs img").count();
}

async function wait_for_pictures(page, count, { timeout = undefined } = {}) {
  await page.waitForFunction((n) => document.querySelectorAll("#thumbs img").length === n, count, { timeout });
}

async function wait_for_note(page, text) {
  await page.waitForFunction((expected) => document.getElementById("note").textContent === expected, text);
}

// The calls of one command, with their arguments. The page also takes shots whenever its window gains focus,
// which the browser may report at any time, so tests look at the commands they are about one by one.
async function calls_of(page, command) {
  return (await bridge_calls(page)).filter((call) => call.command === command).map((call) => call.args);
}

// Hands pictures to the page the way the host does after a capture: it answers the next `capture_take` with
// them and calls the page's hook.
async function deliver_shots(page, shots) {
  const before_count = await picture_count(page);
  await answer_once(page, "capture_take", { result: shots });
  await page.evaluate(() => window.__quickShown());
  await wait_for_pictures(page, Math.min(8, before_count + shots.length));
}

function png_file(name, colour) {
  return { name, mimeType: "image/png", buffer: png_bytes(colour) };
}

// A file of `size` bytes that calls itself a PNG: the page judges files by type and size, not content.
function sized_png_file(size) {
  const buffer = Buffer.alloc(size);
  png_bytes([1, 2, 3]).copy(buffer);
  return { name: `size-${size}.png`, mimeType: "image/png", buffer };
}

// The same files written to a folder and chosen by path: a browser on this machine reads them itself, where
// a 15 MiB buffer would cross the test protocol as text and take longer than a loaded machine allows. The
// page reads a chosen file after the choice, so the folder stays until the tests end.
const chosen_files_folder = mkdtempSync(join(tmpdir(), "quick-page-"));
after(() => rmSync(chosen_files_folder, { recursive: true, force: true }));

async function choose_files_by_path(page, files) {
  const paths = files.map(({ name, buffer }) => {
    const path = join(chosen_files_folder, name);
    writeFileSync(path, buffer);
    return path;
  });
  const chooser = page.waitForEvent("filechooser");
  await page.click("#pick");
  await (await chooser).setFiles(paths);
}

async function choose_files(page, files) {
  const chooser = page.waitForEvent("filechooser");
  await page.click("#pick");
  await (await chooser).setFiles(files);
}

// Files as plain data that can cross into the page, where `files_from` turns them into File objects.
function portable(files) {
  return files.map(({ name, mimeType, buffer }) => ({ name, type: mimeType, base64: buffer.toString("base64") }));
}

// Dispatches a paste with these files on the clipboard to the text field; true when the page suppressed it.
function paste_files(page, files) {
  return page.evaluate((list) => {
    const data = new DataTransfer();
    for (const { name, type, base64 } of list) {
      data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type }));
    }
    const paste = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    document.getElementById("q").dispatchEvent(paste);
    return paste.defaultPrevented;
  }, portable(files));
}

// Drags these files over an element of the page and drops them there; tells which defaults were suppressed.
function drop_files(page, files, target = "q") {
  return page.evaluate(
    ({ list, id }) => {
      const data = new DataTransfer();
      for (const { name, type, base64 } of list) {
        data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type }));
      }
      const element = id ? document.getElementById(id) : document.body;
      const over = new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true });
      element.dispatchEvent(over);
      const drop = new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true });
      element.dispatchEvent(drop);
      return { dragover: over.defaultPrevented, drop: drop.defaultPrevented };
    },
    { list: portable(files), id: target },
  );
}

// Puts one PNG on the real clipboard and pastes it into the text field with the keyboard.
async function paste_picture_from_clipboard(page, colour) {
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: APP_ORIGIN });
  await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    await navigator.clipboard.write([new ClipboardItem({ "image/png": new Blob([bytes], { type: "image/png" }) })]);
  }, png_bytes(colour).toString("base64"));
  await page.focus("#q");
  await page.keyboard.press("Control+V");
}

describe("quick-ask page", () => {
  describe("language and key hint", () => {
    const cases = [
      ["English web view, host says German", { locale: "en-US" }, { result: { ...INFO, german: true } }, GERMAN, GERMAN_KEYS],
      ["German web view, host says not German", { locale: "de-AT" }, { result: INFO }, GERMAN, GERMAN_KEYS],
      ["English web view, host says not German", { locale: "en-US" }, { result: INFO }, ENGLISH, ENGLISH_KEYS],
      ["language DE-ch", { language: "DE-ch" }, { result: INFO }, GERMAN, GERMAN_KEYS],
      ["language de_DE (the underscore is part of the word)", { language: "de_DE" }, { result: INFO }, ENGLISH, ENGLISH_KEYS],
      ["language dex", { language: "dex" }, { result: INFO }, ENGLISH, ENGLISH_KEYS],
      ["no language", { language: undefined }, { result: INFO }, ENGLISH, ENGLISH_KEYS],
      ["another shortcut text", { locale: "en-GB" }, { result: { ...INFO, shortcut: "Alt+Q" } }, ENGLISH, "Alt+Q  ·  Enter to send, Esc to close"],
      ["a shortcut the desktop refused is not named", { locale: "en-GB" }, { result: { ...INFO, shortcut: "" } }, ENGLISH, "Enter to send, Esc to close"],
    ];
    for (const [label, options, info, texts, keys] of cases) {
      test(label, async () => {
        await with_session(browser, options, async (session) => {
          await open_quick(session, { answers: { quick_info: info } });
          const { page } = session;
          await page.waitForFunction(() => document.getElementById("keys").textContent !== "");
          assert.deepEqual(await page_texts(page), texts);
          assert.equal(await page.textContent("#keys"), keys);
          assert.equal(await page.isVisible("#shot"), true);
          assert.deepEqual(await calls_of(page, "quick_info"), [{}]);
        });
      });
    }

    test("a failed quick_info leaves the web view's language, no screen button and no key hint", async () => {
      await with_session(browser, { locale: "de-DE" }, async (session) => {
        await open_quick(session, { answers: { quick_info: { error: "Command quick_info not allowed by ACL" } } });
        const { page } = session;
        await page.waitForFunction(() => window.__kestmorTestBridge.calls.length > 0);
        assert.deepEqual(await page_texts(page), GERMAN);
        assert.equal(await page.textContent("#keys"), "");
        assert.equal(await page.isVisible("#shot"), false);
      });
    });

    test("without capture the screen button stays hidden", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session, { answers: { quick_info: { result: { ...INFO, capture: false } } } });
        const { page } = session;
        await page.waitForFunction(() => document.getElementById("keys").textContent !== "");
        assert.equal(await page.isVisible("#shot"), false);
        assert.equal(await page.isVisible("#pick"), true);
      });
    });

    test("texts follow the web view until the host answers, then every text switches, the pictures' too", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session, { answers: { quick_info: { hold: true } } });
        const { page } = session;
        assert.deepEqual(await page_texts(page), ENGLISH);
        assert.equal(await page.textContent("#keys"), "");
        assert.equal(await page.isVisible("#shot"), false);

        await deliver_shots(page, [RED]);
        assert.equal(await page.textContent("#shotText"), "Another screenshot");
        assert.equal(await page.getAttribute("#thumbs button", "aria-label"), "Remove picture");

        await release(page, "quick_info", { result: { ...INFO, german: true } });
        await page.waitForFunction(() => document.getElementById("keys").textContent !== "");
        assert.deepEqual(await page_texts(page), { ...GERMAN, screen: "Weiterer Screenshot" });
        assert.equal(await page.getAttribute("#thumbs button", "aria-label"), "Bild entfernen");
        assert.equal(await page.textContent("#keys"), GERMAN_KEYS);
        assert.equal(await page.isVisible("#shot"), true);
      });
    });

    test("outside the app (no bridge) the page shows its texts and calls nothing", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session, { bridge: false });
        const { page } = session;
        assert.deepEqual(await page_texts(page), ENGLISH);
        assert.equal(await page.textContent("#keys"), "");
        assert.equal(await page.isVisible("#shot"), false);
        await page.fill("#q", "hello");
        await page.press("#q", "Enter");
        await page.keyboard.press("Escape");
        await page.evaluate(() => window.__quickShown());
        await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
        assert.equal(await page.inputValue("#q"), "hello");
        assert.equal(await page.isEnabled("#send"), true);
      });
    });
  });

  describe("keys", () => {
    const cases = [
      ["Enter sends the text", "hello", [], "Enter", { text: "hello", images: [] }, ""],
      ["Shift+Enter breaks the line", "hello", [], "Shift+Enter", null, "hello\n"],
      ["Enter on a blank field without pictures does nothing", "   ", [], "Enter", null, "   "],
      ["Enter with only spaces and a picture sends the blank text as it is", "   ", [RED], "Enter", { text: "   ", images: [RED] }, ""],
      ["Enter sends the text untrimmed", "  two\nlines ", [], "Enter", { text: "  two\nlines ", images: [] }, ""],
    ];
    for (const [label, text, shots, key, submitted, text_after] of cases) {
      test(label, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_quick(session);
          const { page } = session;
          if (shots.length > 0) await deliver_shots(page, shots);
          await page.fill("#q", text);
          await page.press("#q", key);
          if (submitted) await page.waitForFunction(() => document.getElementById("q").value === "");
          assert.deepEqual(await calls_of(page, "quick_submit"), submitted ? [{ ...submitted, image: null }] : []);
          assert.equal(await page.inputValue("#q"), text_after);
        });
      });
    }

    test("Enter while an input method is composing does not send; Enter after it does", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        const input_method = await session.context.newCDPSession(page);
        await page.focus("#q");
        await input_method.send("Input.imeSetComposition", { text: "か", selectionStart: 1, selectionEnd: 1 });
        await page.keyboard.press("Enter");
        assert.deepEqual(await calls_of(page, "quick_submit"), []);

        await input_method.send("Input.insertText", { text: "か" });
        await page.fill("#q", "かな");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.getElementById("q").value === "");
        assert.deepEqual(await calls_of(page, "quick_submit"), [{ text: "かな", image: null, images: [] }]);
      });
    });

    const escape_places = [
      ["the text field", "#q"],
      ["the pictures button", "#pick"],
      ["the send button", "#send"],
    ];
    for (const [place, selector] of escape_places) {
      test(`Escape in ${place} closes the window`, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_quick(session);
          const { page } = session;
          await page.fill("#q", "keep me");
          await page.focus(selector);
          await page.keyboard.press("Escape");
          assert.deepEqual(await calls_of(page, "quick_close"), [{}]);
          assert.equal(await page.inputValue("#q"), "keep me", "closing keeps the draft");
        });
      });
    }

    test("Escape with nothing focused closes the window, and a failed close is ignored", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session, { answers: { quick_close: { error: "not allowed" } } });
        const { page } = session;
        await page.evaluate(() => document.activeElement.blur());
        await page.keyboard.press("Escape");
        await page.keyboard.press("Escape");
        assert.deepEqual(await calls_of(page, "quick_close"), [{}, {}]);
      });
    });
  });

  describe("sending", () => {
    test("the send button follows the text and the pictures", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        const enabled = () => page.isEnabled("#send");
        assert.equal(await enabled(), false, "at load");
        await page.fill("#q", " \n\t");
        assert.equal(await enabled(), false, "white space only");
        await page.type("#q", "a");
        assert.equal(await enabled(), true, "a letter");
        await page.fill("#q", "");
        assert.equal(await enabled(), false, "emptied");
        await deliver_shots(page, [RED]);
        assert.equal(await enabled(), true, "a picture and no text");
        await page.click("#thumbs button");
        assert.equal(await enabled(), false, "the picture removed");
      });
    });

    test("a successful send hands over text and pictures and empties the page", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        await deliver_shots(page, [RED, GREEN]);
        await page.fill("#q", "What is on these?");
        await page.click("#send");
        await page.waitForFunction(() => document.getElementById("q").value === "");
        assert.deepEqual(await calls_of(page, "quick_submit"), [
          { text: "What is on these?", image: null, images: [RED, GREEN] },
        ]);
        assert.deepEqual(await quick_state(page), {
          text: "",
          pictures: [],
          note: "",
          send_enabled: false,
          screen_label: "Screen",
          strip_shown: false,
        });
      });
    });

    test("a failed send keeps text and pictures, and sending again works", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session, { answers: { quick_submit: { error: "invalid args" } } });
        const { page } = session;
        await deliver_shots(page, [BLUE]);
        await page.fill("#q", "Still here?");
        const before_send = await quick_state(page);
        await page.click("#send");
        await page.waitForFunction(() => window.__kestmorTestBridge.calls.some((c) => c.command === "quick_submit"));
        assert.deepEqual(await quick_state(page), before_send);
        assert.equal(before_send.send_enabled, true);

        await answer_once(page, "quick_submit", { result: null });
        await page.press("#q", "Enter");
        await page.waitForFunction(() => document.getElementById("q").value === "");
        const sent = { text: "Still here?", image: null, images: [BLUE] };
        assert.deepEqual(await calls_of(page, "quick_submit"), [sent, sent]);
      });
    });
  });

  describe("adding pictures", () => {
    test("files chosen through the pictures button are added in order; the same file can be chosen again", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        const chooser = page.waitForEvent("filechooser");
        await page.click("#pick");
        const dialog = await chooser;
        assert.equal(dialog.isMultiple(), true);
        await dialog.setFiles([png_file("red.png", [220, 40, 40]), png_file("green.png", [40, 200, 60])]);
        await wait_for_pictures(page, 2);
        assert.equal(await page.inputValue("#file"), "", "the input was cleared");

        await choose_files(page, [png_file("red.png", [220, 40, 40])]);
        await wait_for_pictures(page, 3);
        assert.deepEqual((await quick_state(page)).pictures, [RED, GREEN, RED]);
      });
    });

    test("pasting a copied picture attaches it instead of inserting anything", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        await page.fill("#q", "look:");
        await paste_picture_from_clipboard(page, [220, 40, 40]);
        await wait_for_pictures(page, 1);
        const state = await quick_state(page);
        assert.equal(state.text, "look:");
        assert.match(state.pictures[0], /^data:image\/png;base64,/);
      });
    });

    test("pasting plain text inserts it as usual", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        await session.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: APP_ORIGIN });
        await page.evaluate(() => navigator.clipboard.writeText("pasted words"));
        await page.fill("#q", "Some ");
        await page.press("#q", "End");
        await page.keyboard.press("Control+V");
        assert.equal(await page.inputValue("#q"), "Some pasted words");
        assert.equal(await picture_count(page), 0);
        assert.equal(await page.isEnabled("#send"), true);
      });
    });

    test("pasted files: the paste is suppressed, pictures are added in order, other files skipped silently", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        const files = [
          png_file("green.png", [40, 200, 60]),
          { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not a picture") },
          png_file("blue.png", [40, 80, 220]),
        ];
        assert.equal(await paste_files(page, files), true);
        await wait_for_pictures(page, 2);
        assert.deepEqual((await quick_state(page)).pictures, [GREEN, BLUE]);
        assert.equal(await page.textContent("#note"), "");

        const only_text_file = [{ name: "a.txt", mimeType: "text/plain", buffer: Buffer.from("x") }];
        assert.equal(await paste_files(page, only_text_file), true, "a file that is no picture is still not pasted");
        assert.equal(await page.inputValue("#q"), "");
      });
    });

    const drop_targets = [
      ["the text field", "q"],
      ["the page", null],
    ];
    for (const [place, target] of drop_targets) {
      test(`files dropped on ${place} are added; non-pictures skipped`, async () => {
        await with_session(browser, { locale: "en-US" }, async (session) => {
          await open_quick(session);
          const { page } = session;
          const files = [
            png_file("blue.png", [40, 80, 220]),
            { name: "doc.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4") },
            png_file("red.png", [220, 40, 40]),
          ];
          assert.deepEqual(await drop_files(page, files, target), { dragover: true, drop: true });
          await wait_for_pictures(page, 2);
          const state = await quick_state(page);
          assert.deepEqual(state.pictures, [BLUE, RED]);
          assert.equal(state.text, "");
          assert.equal(state.note, "");
        });
      });
    }

    describe("a file of at most 15 MiB is read, a larger one refused with the note", () => {
      const cases = [
        ["exactly 15 MiB", "en-US", MAX_FILE_BYTES, 1, ""],
        ["one byte more", "en-US", MAX_FILE_BYTES + 1, 0, "Picture too large (max 15 MB)"],
        ["one byte more, in German", "de-DE", MAX_FILE_BYTES + 1, 0, "Bild zu groß (max. 15 MB)"],
      ];
      for (const [label, locale, size, added, note] of cases) {
        test(label, async () => {
          await with_session(browser, { locale }, async (session) => {
            await open_quick(session);
            const { page } = session;
            await choose_files_by_path(page, [png_file("green.png", [40, 200, 60]), sized_png_file(size)]);
            // Reading and encoding 15 MiB takes seconds on a busy machine.
            await wait_for_pictures(page, added + 1, { timeout: 60000 });
            await wait_for_note(page, note);
            const lengths = await page.evaluate(() =>
              [...document.querySelectorAll("#thumbs img")].map((image) => image.getAttribute("src").length),
            );
            const big_length = "data:image/png;base64,".length + 4 * Math.ceil(size / 3);
            assert.deepEqual(lengths, added ? [GREEN.length, big_length] : [GREEN.length]);
          });
        });
      }
    });

    describe("a ninth picture is refused with the note, whichever way it comes", () => {
      const ways = [
        ["chosen", (page) => choose_files(page, [png_file("ninth.png", [9, 9, 9])])],
        ["pasted", (page) => paste_picture_from_clipboard(page, [9, 9, 9])],
        ["dropped", (page) => drop_files(page, [png_file("ninth.png", [9, 9, 9])])],
        ["taken as a shot", (page) => page.evaluate(async (shot) => {
          window.__kestmorTestBridge.answer_once("capture_take", { result: [shot] });
          window.dispatchEvent(new FocusEvent("focus"));
        }, RED)],
      ];
      const languages = [
        ["en-US", "At most 8 pictures"],
        ["de-DE", "Höchstens 8 Bilder"],
      ];
      for (const [way, add_ninth] of ways) {
        for (const [locale, note] of languages) {
          test(`${way} (${locale})`, async () => {
            await with_session(browser, { locale }, async (session) => {
              await open_quick(session);
              const { page } = session;
              await deliver_shots(page, EIGHT);
              await add_ninth(page);
              await wait_for_note(page, note);
              assert.deepEqual((await quick_state(page)).pictures, EIGHT);
            });
          });
        }
      }
    });

    test("shots beyond the eighth picture are dropped; after a removal a new picture fits and clears the note", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        await deliver_shots(page, EIGHT.slice(0, 6));
        await deliver_shots(page, [RED, GREEN, BLUE]);
        await wait_for_note(page, "At most 8 pictures");
        assert.deepEqual((await quick_state(page)).pictures, [...EIGHT.slice(0, 6), RED, GREEN]);

        await page.click("#thumbs .thumb:first-child button");
        await deliver_shots(page, [BLUE]);
        const state = await quick_state(page);
        assert.deepEqual(state.pictures, [...EIGHT.slice(1, 6), RED, GREEN, BLUE]);
        assert.equal(state.note, "");
      });
    });
  });

  describe("thumbnails", () => {
    const languages = [
      ["en-US", "Remove picture", "Another screenshot", "Screen"],
      ["de-DE", "Bild entfernen", "Weiterer Screenshot", "Bildschirm"],
    ];
    for (const [locale, remove_label, with_pictures, without_pictures] of languages) {
      test(`one tile per picture with a remove button (${locale})`, async () => {
        await with_session(browser, { locale }, async (session) => {
          await open_quick(session);
          const { page } = session;
          assert.equal(await page.isVisible("#thumbs"), false, "no strip without pictures");
          await deliver_shots(page, [RED, GREEN, BLUE]);
          const tiles = await page.evaluate(() =>
            [...document.querySelectorAll("#thumbs > .thumb")].map((tile) => ({
              image_alt: tile.querySelector("img").getAttribute("alt"),
              button: [tile.querySelector("button").getAttribute("aria-label"), tile.querySelector("button").textContent],
            })),
          );
          assert.deepEqual(tiles, Array(3).fill({ image_alt: "", button: [remove_label, "✕"] }));
          assert.equal(await page.textContent("#shotText"), with_pictures);

          await page.focus("#pick");
          await page.click("#thumbs .thumb:nth-child(2) button");
          assert.deepEqual((await quick_state(page)).pictures, [RED, BLUE]);
          assert.equal(await page.evaluate(() => document.activeElement.id), "q");

          await page.click("#thumbs .thumb:nth-child(2) button");
          await page.click("#thumbs .thumb:nth-child(1) button");
          const state = await quick_state(page);
          assert.deepEqual(state.pictures, []);
          assert.equal(state.strip_shown, false);
          assert.equal(state.screen_label, without_pictures);
          assert.equal(state.send_enabled, false);
        });
      });
    }
  });

  describe("screen shots", () => {
    test("the hook focuses the field, selects its text and takes the finished shots", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        await page.fill("#q", "draft");
        await page.focus("#pick");
        await deliver_shots(page, [RED, GREEN]);
        const focus = await page.evaluate(() => {
          const field = document.getElementById("q");
          return [document.activeElement.id, field.selectionStart, field.selectionEnd];
        });
        assert.deepEqual(focus, ["q", 0, 5]);
        assert.deepEqual((await quick_state(page)).pictures, [RED, GREEN]);
        assert.ok((await calls_of(page, "capture_take")).every((args) => JSON.stringify(args) === "{}"));
      });
    });

    test("the window gaining focus takes the finished shots too", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        await answer_once(page, "capture_take", { result: [BLUE] });
        await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
        await wait_for_pictures(page, 1);
        assert.deepEqual((await quick_state(page)).pictures, [BLUE]);
      });
    });

    test("a failed, empty or odd answer of capture_take adds nothing", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session);
        const { page } = session;
        for (const reply of [{ error: "boom" }, { result: null }, { result: [] }, { result: { shots: [RED] } }]) {
          await answer_once(page, "capture_take", reply);
          await page.evaluate(() => window.__quickShown());
        }
        await page.waitForFunction(
          () => window.__kestmorTestBridge.calls.filter((c) => c.command === "capture_take").length >= 4,
        );
        await deliver_shots(page, [GREEN]);
        assert.deepEqual((await quick_state(page)).pictures, [GREEN]);
        assert.equal(await page.textContent("#note"), "");
      });
    });

    test("the screen button begins a capture; a failed one is ignored", async () => {
      await with_session(browser, { locale: "en-US" }, async (session) => {
        await open_quick(session, { answers: { capture_begin: { error: "not allowed" } } });
        const { page } = session;
        await page.click("#shot");
        await answer_once(page, "capture_begin", { result: null });
        await page.click("#shot");
        assert.deepEqual(await calls_of(page, "capture_begin"), [{}, {}]);
      });
    });
  });

  test("keeps the layout and conventions the policy and the shell rely on", async () => {
    await with_session(browser, { locale: "en-US" }, async (session) => {
      await install_fake_bridge(session.context, { quick_info: { result: INFO } });
      const { page } = session;
      await page.setViewportSize({ width: 680, height: 156 });
      const response = await page.goto(QUICK_PAGE);
      const policy = response.headers()["content-security-policy"];
      const served = await response.text();
      const nonce = /nonce="([^"]+)"/.exec(served)?.[1];
      assert.ok(nonce && nonce !== "__KESTMOR_STYLE_NONCE__", "the style nonce was filled in");
      assert.match(policy, new RegExp(`style-src [^;]*'nonce-${nonce.replace(/[+/]/g, "\\$&")}'`));
      assert.match(served, /^<html lang="de">$/m, "German until the script runs");
      assert.match(served, /placeholder="Fragen Sie Kestmor …"/);

      const shape = await page.evaluate(() => {
        const element = (id) => document.getElementById(id);
        return {
          title: document.title,
          ids: ["keys", "q", "shot", "shotText", "pick", "pickText", "file", "thumbs", "note", "send"].filter(
            (id) => !element(id),
          ),
          script: document.body.lastElementChild.getAttribute("src"),
          scripts: document.scripts.length,
          styles: document.querySelectorAll("style").length,
          inline_attributes: [...document.querySelectorAll("*")].flatMap((node) =>
            [...node.attributes].map((a) => a.name).filter((name) => name === "style" || name.startsWith("on")),
          ),
          drag_regions: [...document.querySelectorAll("[data-kestmor-drag-region]")].map(
            (node) => node.id || node.className,
          ),
          focused: document.activeElement.id,
          field: [element("q").rows, getComputedStyle(element("q")).resize, getComputedStyle(element("q")).borderStyle],
          file: [element("file").type, element("file").accept, element("file").multiple, element("file").hidden],
          buttons: ["shot", "pick", "send"].map((id) => element(id).type),
          mark: element("keys").parentElement.querySelector("svg").getAttribute("viewBox"),
        };
      });
      assert.deepEqual(shape, {
        title: "Kestmor",
        ids: [],
        script: "quick.js",
        scripts: 1,
        styles: 1,
        inline_attributes: [],
        drag_regions: ["bar", "name", "keys"],
        focused: "q",
        field: [2, "none", "none"],
        file: ["file", "image/png,image/jpeg,image/webp,image/gif", true, true],
        buttons: ["button", "button", "button"],
        mark: "0 0 100 100",
      });

      // With all eight pictures the row still fits the 680 by 156 window and the send button stays in view.
      await deliver_shots(page, EIGHT);
      await page.fill("#q", "fits");
      const look = await page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const row = box(".row");
        return {
          body: [style("body").backgroundColor, style("body").borderTopColor, style("body").borderTopWidth],
          name: [style(".name").color, style(".name").textTransform, style(".name").letterSpacing],
          field_font: style("#q").fontSize,
          send: [style("#send").backgroundColor, style("#send").color, style("#send").height, style("#send").borderRadius],
          thumb: [style("#thumbs img").height, style("#thumbs img").objectFit, style("#thumbs img").borderRadius],
          remove: [style("#thumbs button").width, style("#thumbs button").backgroundColor],
          strip_share_ok: box("#thumbs").width <= row.width * 0.52 + 0.5,
          send_in_view: box("#send").right <= innerWidth && box("#send").bottom <= innerHeight,
        };
      });
      assert.deepEqual(look, {
        body: ["rgb(13, 14, 14)", "rgba(201, 164, 92, 0.28)", "1px"],
        name: ["rgb(201, 164, 92)", "uppercase", "3.08px"],
        field_font: "17px",
        send: ["rgb(236, 233, 226)", "rgb(10, 11, 11)", "34px", "10px"],
        thumb: ["34px", "cover", "8px"],
        remove: ["18px", "rgb(42, 43, 43)"],
        strip_share_ok: true,
        send_in_view: true,
      });
      assert.equal(
        await page.evaluate(() => getComputedStyle(document.getElementById("send")).opacity),
        "1",
        "enabled send button is opaque",
      );
      await page.fill("#q", "");
      await page.evaluate(() => {
        while (document.querySelector("#thumbs button")) document.querySelector("#thumbs button").click();
      });
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("send")).opacity), "0.35");
    });
  });
});
