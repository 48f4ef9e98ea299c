// Windows on a screen smaller than they are: on a 1024 x 768 screen, the main window's first size
// (1200 x 820 and its menu bar) and a Computer window kept from an earlier run larger than the screen and
// below its bottom edge both come up wholly on the screen.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
    colour_share,
    ENGLISH,
    focus_window,
    hex_colour,
    launch,
    monitors,
    near,
    on_screen,
    pixel,
    press_keys,
    screenshot,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
    windows_titled,
} from './support/harness.mjs';
import { CHAT_PAGE_BACKGROUND } from '../fixtures/stand-in-service/server.mjs';

const COMPUTER_WINDOW_TITLE = 'Kestmor Computer';
// The Computer page's sidebar: its panel colour along the window's left edge.
const SIDEBAR = hex_colour('#121313');
const SIDEBAR_WIDTH = 260;

// Where the program keeps its window state.
function write_window_state(states) {
    const folder = join(process.env.XDG_DATA_HOME, 'com.kestmor.desktop');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, '.window-state.json'), JSON.stringify(states, null, 2));
}

function inside(place, area) {
    return (
        place.x >= area.x &&
        place.y >= area.y &&
        place.x + place.width <= area.x + area.width &&
        place.y + place.height <= area.y + area.height
    );
}

// The window's place once it lies wholly inside `area`, else undefined.
async function place_inside(id, area) {
    const place = await window_geometry(id);
    return inside(place, area) ? place : undefined;
}

test('windows larger than the screen, or kept off it, come up wholly on it', async (t) => {
    const [screen] = await monitors();
    assert.deepEqual([screen.width, screen.height], [1024, 768], 'the case runs on a 1024 x 768 screen');
    const saved_computer = {
        width: 1400,
        height: 1000,
        x: 300,
        y: screen.height + 15,
        maximized: false,
        visible: true,
        decorated: true,
        fullscreen: false,
    };
    write_window_state({ computer: saved_computer });

    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    const main_place = await wait_for(
        'the main window to lie wholly on the screen',
        () => place_inside(main, screen),
        { timeout_ms: 10000, app },
    );
    // The page keeps its minimum, so the window shrinks no further than that to fit.
    assert.ok(main_place.width >= 400 && main_place.height >= 560, JSON.stringify(main_place));
    const middle = {
        x: main_place.x + Math.round(main_place.width / 2),
        y: main_place.y + Math.round(main_place.height / 2),
    };
    await wait_for(
        'the chat page painted in the main window',
        async () => {
            const shot = await screenshot('small-screen-main');
            return near(pixel(shot, middle.x, middle.y), hex_colour(CHAT_PAGE_BACKGROUND), 8);
        },
        { app, interval_ms: 250 },
    );

    await focus_window(main);
    await press_keys('ctrl+shift+k');
    const computer = await wait_for(
        'the Computer window to be shown',
        async () => (await windows_titled(COMPUTER_WINDOW_TITLE, { only_visible: true }))[0],
        { app },
    );
    const computer_place = await wait_for(
        'the Computer window to lie wholly on the screen',
        () => place_inside(computer, screen),
        { timeout_ms: 10000, app },
    );
    const sidebar = { ...computer_place, width: SIDEBAR_WIDTH - 2 };
    await wait_for(
        'the Computer page painted in its window',
        async () => {
            const shot = await screenshot('small-screen-computer');
            return colour_share(shot, on_screen(shot, sidebar), SIDEBAR) > 0.6;
        },
        { app, interval_ms: 250 },
    );
    assert.ok(inside(await window_geometry(main), screen), 'the main window stays on the screen');
});
