// Start hidden (the login launch): no visible main window, the program runs; a later second launch,
// even one that carries --hidden itself, shows the main window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    launch,
    MAIN_WINDOW_TITLE,
    visible_main_window,
    wait_for,
    second_launch,
    wait_for_request,
    windows_titled,
} from './support/harness.mjs';

test('started with --hidden the program runs without a visible main window', async (t) => {
    const app = launch(t, ['--hidden']);

    await t.test('no visible main window once start-up is done', async () => {
        // The hidden main window still loads its page: the chat request marks the end of start-up.
        await wait_for_request('/chat', app);
        assert.deepEqual(await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true }), []);
        assert.ok(app.running(), app.describe());
    });

    await t.test('a second launch with --hidden shows the main window', async () => {
        await second_launch(t, ['--hidden']);
        await wait_for('the main window to be shown', visible_main_window, { app });
        assert.ok(app.running(), app.describe());
    });
});
