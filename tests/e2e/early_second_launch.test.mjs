// A launch handed over while the running instance is still starting: started hidden (the login launch),
// then launched again by the user a moment later, before the first one has made its windows. The later
// launch must not be confirmed and lost: the main window appears once it exists.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import {
    launch,
    MAIN_WINDOW_TITLE,
    second_launch,
    sleep,
    visible_main_window,
    wait_for,
    windows_titled,
} from './support/harness.mjs';

const SECOND_LAUNCH_AFTER_MS = 50;

// Whether a process of this sandbox holds the single-instance socket (its network namespace is the
// sandbox's own, so only the program under test can).
function guard_held() {
    return readFileSync('/proc/net/unix', 'utf8').includes('.single-instance.');
}

test('a second launch during start-up shows the main window', async (t) => {
    const app = launch(t, ['--hidden']);
    // The later launch must find the first holding the name, or the two would only swap roles.
    await wait_for('the first instance to hold the single-instance name', guard_held, {
        app,
        interval_ms: 5,
    });
    await sleep(Math.max(0, app.started_at + SECOND_LAUNCH_AFTER_MS - Date.now()));
    await second_launch(t, []);

    await wait_for('the main window to be shown', visible_main_window, { app });
    const shown = await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true });
    assert.equal(shown.length, 1, 'one main window');
    assert.ok(app.running(), app.describe());
});
