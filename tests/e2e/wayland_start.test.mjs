// The program as a native Wayland client (no X server at all, a headless sway compositor): it starts on the
// service's chat page in its main window, and a link of its scheme opens the quick window there too.
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { test } from 'node:test';

import { CHAT_PAGE_BACKGROUND } from '../fixtures/stand-in-service/server.mjs';
import {
    colour_share,
    ENGLISH,
    hex_colour,
    launch,
    on_screen,
    screenshot,
    second_launch,
    wait_for,
    wait_for_request,
} from './support/harness.mjs';
import { visible_wayland_main_window, visible_wayland_quick_window } from './support/wayland.mjs';

test('under Wayland the program starts on the chat page and opens the quick window', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    const main_window = await wait_for('a visible main window', visible_wayland_main_window, { app });
    assert.ok(
        main_window.width >= 400 && main_window.height >= 560,
        `main window is ${main_window.width}x${main_window.height}`,
    );

    await t.test('the main window shows the chat page', async () => {
        const chat_colour = hex_colour(CHAT_PAGE_BACKGROUND);
        const shot = await wait_for(
            'the stand-in chat page to fill the main window',
            async () => {
                const candidate = await screenshot('wayland-chat-page');
                return colour_share(candidate, on_screen(candidate, main_window), chat_colour) > 0.5
                    ? candidate
                    : undefined;
            },
            { interval_ms: 200, app },
        );
        t.diagnostic(`chat page on screen (${basename(shot.path)})`);
    });

    await t.test('a link to ask opens the quick window', async () => {
        await second_launch(t, ['kestmor://ask'], ENGLISH);
        const quick = await wait_for('the quick window to be shown', visible_wayland_quick_window, {
            timeout_ms: 10000,
            app,
        });
        assert.equal(quick.width, 680, 'the quick window keeps its width');
        await screenshot('wayland-quick-window');
    });
    assert.ok(app.running(), app.describe());
});
