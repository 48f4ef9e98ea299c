// Closing the main window (the window manager's close request) hides it; the program keeps running
// and a second launch brings the same window back with its page as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    launch,
    MAIN_WINDOW_TITLE,
    request_close,
    service_requests,
    sleep,
    visible_main_window,
    wait_for,
    second_launch,
    wait_for_request,
    windows_titled,
} from './support/harness.mjs';

test('closing the main window hides it and the program keeps running', async (t) => {
    const app = launch(t);
    const window = await wait_for('a visible main window', visible_main_window, { app });
    await wait_for_request('/chat', app);

    await t.test('a close request hides the window', async () => {
        await request_close(window);
        const hidden = async () => (await visible_main_window()) === undefined;
        await wait_for('the main window to be hidden', hidden, { timeout_ms: 5000, app });
        // A program that quits on close would be gone a moment later.
        await sleep(500);
        assert.ok(app.running(), app.describe());
        assert.ok(
            (await windows_titled(MAIN_WINDOW_TITLE, { only_visible: false })).includes(window),
            'the window still exists',
        );
    });

    await t.test('a second launch shows the same window, not reloaded', async () => {
        const chat_loads = service_requests().filter((r) => r.target === '/chat').length;
        await second_launch(t, []);
        assert.equal(
            await wait_for('the main window to be shown again', visible_main_window, { app }),
            window,
            'the same main window comes back',
        );
        assert.equal(
            service_requests().filter((r) => r.target === '/chat').length,
            chat_loads,
            'the page was not reloaded',
        );
    });
});
