// Ctrl+Alt+Space shows the quick-ask window on the monitor under the pointer, centred across it with its top a
// quarter of the monitor's height down, and hides it again when it is visible. Run with two monitors, the
// second one offset in both directions, so that a place computed from the wrong monitor (or from the
// screen as a whole) shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    ENGLISH,
    launch,
    monitors,
    move_pointer,
    press_keys,
    sleep,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';

// Where the window should stand on `monitor`: x + (width − window width) / 2, y + height / 4, each
// division truncating toward zero.
function expected_place(monitor, window_width) {
    return {
        x: monitor.x + Math.trunc((monitor.width - window_width) / 2),
        y: monitor.y + Math.trunc(monitor.height / 4),
    };
}

test('Ctrl+Alt+Space shows the quick window on the monitor under the pointer and hides it', async (t) => {
    const screens = await monitors();
    assert.equal(screens.length, 2, `the sandbox should offer two monitors: ${JSON.stringify(screens)}`);
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    await wait_for('a visible main window', visible_main_window, { app });

    const show_under_pointer = async (monitor) => {
        await move_pointer(monitor.x + Math.trunc(monitor.width / 2) + 37, monitor.y + 50);
        await press_keys('ctrl+alt+space');
        const window = await wait_for('the quick window to be shown', visible_quick_window, {
            timeout_ms: 5000,
            app,
        });
        // The place is set before the window is shown; give a late move the chance to show as a failure.
        return wait_for(
            `the quick window on ${monitor.name}`,
            async () => {
                const geometry = await window_geometry(window);
                const expected = expected_place(monitor, geometry.width);
                return geometry.x === expected.x && geometry.y === expected.y ? geometry : undefined;
            },
            { timeout_ms: 2000, app },
        ).catch(async (error) => {
            const geometry = await window_geometry(window);
            const expected = JSON.stringify(expected_place(monitor, geometry.width));
            const actual = `${geometry.x},${geometry.y} (${geometry.width} wide)`;
            throw new Error(`${error.message}: it stands at ${actual}, expected ${expected}`);
        });
    };
    const hidden = async () => (await visible_quick_window()) === undefined;

    await t.test('on the second monitor', async () => {
        const geometry = await show_under_pointer(screens[1]);
        assert.equal(geometry.width, 680, 'the quick window keeps its width');
    });

    await t.test('pressed again while it is shown, Ctrl+Alt+Space hides it (once)', async () => {
        await press_keys('ctrl+alt+space');
        await wait_for('the quick window to be hidden', hidden, { timeout_ms: 5000, app });
        // A release that acted too would show it again at once.
        await sleep(500);
        assert.ok(await hidden(), 'one press and release toggles the window once');
    });

    await t.test('on the first monitor, when the pointer has moved there', async () => {
        await show_under_pointer(screens[0]);
    });
    assert.ok(app.running(), app.describe());
});
