// The menu bar's Quit ends the program with status 0, by its accelerator Ctrl+Q while the main window has
// the focus (the web page in it has the keyboard), and chosen with the mouse from the first menu.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    click,
    ENGLISH,
    focus_window,
    focused_window,
    launch,
    MAIN_WINDOW_TITLE,
    move_pointer,
    press_keys,
    screenshot,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
    windows_titled,
} from './support/harness.mjs';

const EXIT_TIMEOUT_MS = 10000;

async function start(t, label) {
    const app = launch(t, [], label, ENGLISH);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    return { app, main };
}

async function assert_quit(app) {
    const ended = await app.wait_exit(EXIT_TIMEOUT_MS);
    assert.ok(ended, `the program should end after Quit: ${app.describe()}`);
    assert.deepEqual(ended, { code: 0, signal: null }, app.describe());
}

test('Ctrl+Q in the focused main window quits', async (t) => {
    const { app, main } = await start(t, 'kestmor-keys');
    await focus_window(main);
    assert.equal(await focused_window(), main);
    await press_keys('ctrl+q');
    await assert_quit(app);
});

test('Quit chosen with the mouse from the menu bar quits', async (t) => {
    const { app, main } = await start(t, 'kestmor-mouse');
    await focus_window(main);
    const place = await window_geometry(main);
    // The first menu's title stands at the menu bar's left end.
    await move_pointer(place.x + 30, place.y + 12);
    await click();
    // The open menu is a window of its own, with the program's title, and Quit is its last entry.
    const open_menu = async () =>
        (await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true })).find((id) => id !== main);
    const menu = await wait_for('the first menu to open', open_menu, { timeout_ms: 5000, app });
    const entries = await window_geometry(menu);
    await move_pointer(entries.x + Math.trunc(entries.width / 2), entries.y + entries.height - 12);
    await screenshot('menu-bar-quit-chosen');
    await click();
    await assert_quit(app);
});
