// A plain start: the start page checks the service and replaces itself with the service's chat page.
// Run with the stand-in answering normally and answering every request with an error status: both
// are answers, so both must lead to the chat page.
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { test } from 'node:test';

import { CHAT_PAGE_BACKGROUND } from '../fixtures/stand-in-service/server.mjs';
import {
    colour_share,
    hex_colour,
    launch,
    on_screen,
    screenshot,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';

test('a plain start ends on the service chat page, shown in the main window', async (t) => {
    const app = launch(t);

    const robots = await wait_for_request('/robots.txt', app);
    const chat = await wait_for_request('/chat', app);
    assert.ok(robots.time <= chat.time, 'the chat page is opened only after the service answered');

    const window = await wait_for('a visible main window', visible_main_window, { app });
    const geometry = await window_geometry(window);
    assert.ok(
        geometry.width >= 400 && geometry.height >= 560,
        `main window is ${geometry.width}x${geometry.height}`,
    );

    // The request alone could come from anywhere; the stand-in's colour on screen shows that the main
    // window itself now displays the chat page.
    const chat_colour = hex_colour(CHAT_PAGE_BACKGROUND);
    const shot = await wait_for(
        'the stand-in chat page to fill the main window',
        async () => {
            const candidate = await screenshot('chat-page');
            return colour_share(candidate, on_screen(candidate, geometry), chat_colour) > 0.5
                ? candidate
                : undefined;
        },
        { interval_ms: 200, app },
    );
    t.diagnostic(
        `chat page on screen (${basename(shot.path)}) ${Date.now() - app.started_at} ms after launch`,
    );
    assert.ok(app.running(), app.describe());
});
