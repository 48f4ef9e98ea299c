// Windows that lay over the main window leave no trace once they are gone: after a menu of the menu bar
// closes, and after the quick window hides, the area they covered shows the page again, not the window's
// plain background. (The sandbox's X server has no compositing manager, so the uncovered area is the
// program's to repaint.)
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { test } from 'node:test';

import {
    click,
    colour_share,
    ENGLISH,
    hex_colour,
    launch,
    move_pointer,
    on_screen,
    pixel,
    press_keys,
    screenshot,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { wait_for_report } from './support/stand_in.mjs';

// Generous: a working program repaints at once; the rest is for a loaded machine.
const REPAINT_TIMEOUT_MS = 15000;
const CHAT_PAGE_TIMEOUT_MS = 60000;
// The stand-in chat page's flat colour.
const CHAT_PAGE_COLOUR = hex_colour('#1d6f42');

function differs(before, after, x, y) {
    const [r1, g1, b1] = pixel(before, x, y);
    const [r2, g2, b2] = pixel(after, x, y);
    return Math.abs(r1 - r2) + Math.abs(g1 - g2) + Math.abs(b1 - b2) > 24;
}

// The smallest rectangle in `area` that holds every pixel where the two screenshots differ, or undefined.
function changed_rectangle(before, after, area) {
    let left = Infinity;
    let top = Infinity;
    let right = -1;
    let bottom = -1;
    for (let y = area.y; y < area.y + area.height; ++y) {
        for (let x = area.x; x < area.x + area.width; ++x) {
            if (differs(before, after, x, y)) {
                left = Math.min(left, x);
                right = Math.max(right, x);
                top = Math.min(top, y);
                bottom = Math.max(bottom, y);
            }
        }
    }
    return right < 0 ? undefined : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

function count_changed(before, after, area) {
    let changed = 0;
    for (let y = area.y; y < area.y + area.height; ++y) {
        for (let x = area.x; x < area.x + area.width; ++x) {
            changed += differs(before, after, x, y) ? 1 : 0;
        }
    }
    return changed;
}

test('the page shows again where a menu or the quick window covered it', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    await wait_for_report('the chat page to have run its script', (report) => report.trigger === 'load', { app });
    const window = await wait_for('a visible main window', visible_main_window, { app });
    const geometry = await window_geometry(window);
    // The window takes the keyboard focus first (a click on an empty part of the page), so that the page
    // repaints for no focus change while the menu opens and closes. The page goes on painting for a while
    // after it has loaded, which would hide the fault: the reference is taken once the chat page fills the
    // window and two screenshots in a row are alike.
    await move_pointer(geometry.x + Math.round(geometry.width / 2), geometry.y + Math.round(geometry.height * 0.75));
    await click();
    let previous;
    const before = await wait_for(
        'the chat page on screen, done painting',
        async () => {
            const shot = await screenshot('before');
            const area = on_screen(shot, geometry);
            const settled =
                previous && colour_share(shot, area, CHAT_PAGE_COLOUR) > 0.5 && count_changed(previous, shot, area) === 0;
            previous = shot;
            return settled && shot;
        },
        { timeout_ms: CHAT_PAGE_TIMEOUT_MS, interval_ms: 500, app },
    );
    const area = on_screen(before, geometry);

    // Waits until the covered area shows what it showed before it was covered.
    const repainted = async (covered, name) => {
        let last;
        const shown = await wait_for(
            `the covered area ${JSON.stringify(covered)} to show the page again`,
            async () => {
                last = await screenshot(name);
                return count_changed(before, last, covered) === 0;
            },
            { timeout_ms: REPAINT_TIMEOUT_MS, interval_ms: 100, app },
        ).catch((error) => {
            throw new Error(`${error.message}; last screenshot ${basename(last.path)}`);
        });
        assert.ok(shown);
    };

    await t.test('a menu of the menu bar, opened and closed again', async () => {
        // The first menu's title, at the left end of the bar.
        await move_pointer(area.x + 20, area.y + 12);
        await click();
        const covered = await wait_for(
            'the menu to open over the page',
            async () => {
                const rectangle = changed_rectangle(before, await screenshot('menu-open'), area);
                return rectangle && rectangle.height > 60 && rectangle;
            },
            { timeout_ms: REPAINT_TIMEOUT_MS, interval_ms: 100, app },
        );
        await press_keys('Escape');
        await repainted(covered, 'menu-closed');
    });

    await t.test('the quick window, shown and hidden again', async () => {
        await press_keys('ctrl+alt+space');
        const quick = await wait_for('the quick window to be shown', visible_quick_window, { timeout_ms: REPAINT_TIMEOUT_MS, app });
        const place = await window_geometry(quick);
        await press_keys('Escape');
        await wait_for('the quick window to hide', async () => (await visible_quick_window()) === undefined, {
            timeout_ms: REPAINT_TIMEOUT_MS,
            app,
        });
        const left = Math.max(place.x, area.x);
        const top = Math.max(place.y, area.y);
        const covered = {
            x: left,
            y: top,
            width: Math.min(place.x + place.width, area.x + area.width) - left,
            height: Math.min(place.y + place.height, area.y + area.height) - top,
        };
        assert.ok(covered.width > 0 && covered.height > 0, 'the quick window lay over the main window');
        await repainted(covered, 'quick-hidden');
    });
});
