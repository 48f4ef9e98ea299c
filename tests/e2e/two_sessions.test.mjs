// One instance per desktop session, not per user: a launch on another X display (a second login, a
// nested or remote session) is a full instance there, while a launch on the first display still hands
// over to the instance of that display.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    launch,
    MAIN_WINDOW_TITLE,
    second_launch,
    start_x_server,
    visible_main_window,
    wait_for,
    wait_for_request,
    windows_titled,
} from './support/harness.mjs';

test('each desktop session has an instance of its own', async (t) => {
    const other_display = await start_x_server(t);
    // Hidden, so that a launch wrongly handed over to it would show its window.
    const first = launch(t, ['--hidden'], 'first-session');
    await wait_for_request('/chat', first);
    const other = launch(t, [], 'other-session', { DISPLAY: other_display });

    await t.test('a launch on another display runs and shows its window there', async () => {
        await wait_for('the main window on the other display', () => visible_main_window(other_display), {
            app: other,
        });
        assert.deepEqual(
            await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true }),
            [],
            'the first session is left alone',
        );
        assert.ok(first.running(), first.describe());
    });

    await t.test('a launch on the first display hands over to the first instance', async () => {
        await second_launch(t, []);
        await wait_for('the main window on the first display', visible_main_window, { app: first });
        assert.equal(
            (await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true, display: other_display })).length,
            1,
            'the other session still shows one main window',
        );
        assert.ok(other.running(), other.describe());
    });
});
