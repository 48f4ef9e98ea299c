// The Computer window: the tray's item and Ctrl+Shift+K (the menu bar's accelerator) open it on its page;
// closing it only hides it, and asking again brings the same window back.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    colour_share,
    ENGLISH,
    focus_window,
    focused_window,
    hex_colour,
    launch,
    on_screen,
    press_keys,
    request_close,
    screenshot,
    sleep,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
    windows_titled,
} from './support/harness.mjs';
import { click_menu_entry, start_watcher } from './support/tray_host.mjs';

const COMPUTER_WINDOW_TITLE = 'Kestmor Computer';
// The page's background, its sidebar's panel colour and its text colour.
const PAGE_BACKGROUND = hex_colour('#0b0c0c');
const SIDEBAR = hex_colour('#121313');
const HEADING = hex_colour('#ece9e2');
const SIDEBAR_WIDTH = 260;

async function visible_computer_window() {
    const found = await windows_titled(COMPUTER_WINDOW_TITLE, { only_visible: true });
    return found.length > 0 ? found[0] : undefined;
}

// Whether the window shows the page: the sidebar on the left, the main area mostly its background (the pick
// panel's feature boxes take about a fifth of it), and the light heading of the pick panel in its middle.
async function shows_its_page(id, name) {
    const shot = await screenshot(name);
    const area = on_screen(shot, await window_geometry(id));
    const sidebar = { x: area.x, y: area.y, width: SIDEBAR_WIDTH - 2, height: area.height };
    const main = { x: area.x + SIDEBAR_WIDTH, y: area.y, width: area.width - SIDEBAR_WIDTH, height: area.height };
    const middle = {
        x: main.x + Math.floor(main.width / 8),
        y: main.y + Math.floor(main.height / 4),
        width: Math.floor((main.width * 3) / 4),
        height: Math.floor(main.height / 2),
    };
    return (
        colour_share(shot, sidebar, SIDEBAR) > 0.6 &&
        colour_share(shot, main, PAGE_BACKGROUND) > 0.6 &&
        colour_share(shot, middle, HEADING, 40) > 0.001
    );
}

test('the Computer window opens from the tray and by its keys, and closing it hides it', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    await start_watcher(t);
    assert.equal(await visible_computer_window(), undefined, 'no Computer window before it is asked for');

    let window;
    const shown_and_focused = async () => {
        const shown = await visible_computer_window();
        return shown !== undefined && shown === window && (await focused_window()) === shown;
    };
    const hidden = async () => (await visible_computer_window()) === undefined;

    await t.test('the tray item opens it on its page, focused', async () => {
        await click_menu_entry('Computer (beta)');
        window = await wait_for('the Computer window to be shown', visible_computer_window, { app });
        await wait_for('the Computer window to take the keyboard focus', shown_and_focused, {
            timeout_ms: 5000,
            app,
        });
        await wait_for('the Computer page to be painted', () => shows_its_page(window, 'computer-from-tray'), {
            // Each look takes a screenshot, which is slow on a busy machine.
            timeout_ms: 30000,
            interval_ms: 250,
            app,
        });
    });

    await t.test('a close request hides it and the program runs on', async () => {
        await request_close(window);
        await wait_for('the Computer window to be hidden', hidden, { timeout_ms: 5000, app });
        await sleep(300);
        assert.ok(app.running(), app.describe());
        assert.ok(
            (await windows_titled(COMPUTER_WINDOW_TITLE, { only_visible: false })).includes(window),
            'the window still exists',
        );
    });

    await t.test('Ctrl+Shift+K in the main window brings the same window back with its page', async () => {
        await focus_window(main);
        assert.equal(await focused_window(), main);
        await press_keys('ctrl+shift+k');
        await wait_for('the same Computer window to be shown with the keyboard focus', shown_and_focused, {
            timeout_ms: 5000,
            app,
        });
        await wait_for('the Computer page to be painted', () => shows_its_page(window, 'computer-by-keys'), {
            // Each look takes a screenshot, which is slow on a busy machine.
            timeout_ms: 30000,
            interval_ms: 250,
            app,
        });
    });

    await t.test('hidden again, the tray item brings it back once more', async () => {
        await request_close(window);
        await wait_for('the Computer window to be hidden', hidden, { timeout_ms: 5000, app });
        await click_menu_entry('Computer (beta)');
        await wait_for('the same Computer window to come back', shown_and_focused, { timeout_ms: 5000, app });
        assert.equal(
            (await windows_titled(COMPUTER_WINDOW_TITLE, { only_visible: false })).length,
            1,
            'one Computer window in all',
        );
    });
});
