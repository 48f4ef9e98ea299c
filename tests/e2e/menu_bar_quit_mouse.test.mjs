// The menu bar's Quit, chosen with the mouse from the first menu, ends the program with status 0.
import { test } from 'node:test';

import {
    assert_ends_with_status,
    click,
    ENGLISH,
    focus_window,
    launch,
    MAIN_WINDOW_TITLE,
    move_pointer,
    screenshot,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
    windows_titled,
} from './support/harness.mjs';

test('Quit chosen with the mouse from the menu bar quits', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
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
    // Shows which entry the pointer is on, should the click not quit.
    await screenshot('menu-bar-quit-chosen');
    await click();
    await assert_ends_with_status(app, 0, 'Quit in the menu bar');
});
