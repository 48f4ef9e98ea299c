// A service that answers the reachability check only after 7 s: the start page shows the offline panel
// at 6 s and still opens the chat page when the late answer comes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { find_offline_panel } from './support/offline_panel.mjs';
import {
    launch,
    on_screen,
    screenshot,
    service_requests,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';

const ANSWER_DELAY_MS = 7000;
const PANEL_DELAY_MS = 6000;

test('a late answer: offline panel first, then the chat page', async (t) => {
    assert.equal(
        process.env.KESTMOR_STANDIN_MODE,
        `slow=${ANSWER_DELAY_MS}`,
        'the stand-in runs in slow mode',
    );
    const app = launch(t);
    const robots = await wait_for_request('/robots.txt', app);
    const geometry = await window_geometry(await wait_for('a visible main window', visible_main_window));

    await wait_for(
        'the offline panel while the check waits',
        async () => {
            const shot = await screenshot('waiting-panel');
            return find_offline_panel(shot, on_screen(shot, geometry));
        },
        { timeout_ms: ANSWER_DELAY_MS + 3000, interval_ms: 200 },
    );
    const panel_seen = Date.now();
    // The panel comes from the timer, not from a failure: not before most of the 6 s have passed
    // (the timer starts a moment before the request reaches the service), and while no chat page
    // has been asked for yet.
    assert.ok(
        panel_seen - robots.time >= PANEL_DELAY_MS - 1000,
        `panel after ${panel_seen - robots.time} ms`,
    );
    assert.ok(
        !service_requests().some((r) => r.target.startsWith('/chat')),
        'the chat page was opened before the service answered',
    );

    const chat = await wait_for_request('/chat', app);
    assert.ok(chat.time - robots.time >= ANSWER_DELAY_MS, `chat after ${chat.time - robots.time} ms`);
});
