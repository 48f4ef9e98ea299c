// A service that answers the reachability check only after 12 s: the start page shows the offline panel
// at 6 s and still opens the chat page when the late answer comes. (The six seconds between give the
// screenshots time to catch the panel on a busy machine.)
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { find_offline_panel } from './support/offline_panel.mjs';
import {
    launch,
    on_screen,
    screenshot,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';

const ANSWER_DELAY_MS = 12000;
const PANEL_DELAY_MS = 6000;

test('a late answer: offline panel first, then the chat page', async (t) => {
    assert.equal(
        process.env.KESTMOR_STANDIN_MODE,
        `slow=${ANSWER_DELAY_MS}`,
        'the stand-in runs in slow mode',
    );
    const app = launch(t);
    const robots = await wait_for_request('/robots.txt', app);
    const geometry = await window_geometry(
        await wait_for('a visible main window', visible_main_window, { app }),
    );

    const shot = await wait_for(
        'the offline panel while the check waits',
        async () => {
            const candidate = await screenshot('waiting-panel');
            return find_offline_panel(candidate, on_screen(candidate, geometry)) && candidate;
        },
        { timeout_ms: ANSWER_DELAY_MS + 3000, interval_ms: 100, app },
    );
    // The panel comes from the timer, not from a failure: it is not on screen at once (the timer starts
    // a moment before the request reaches the service, hence the second of slack).
    const since_check = (time) => time - robots.time;
    assert.ok(
        since_check(shot.captured_at) >= PANEL_DELAY_MS - 1000,
        `panel already on screen ${since_check(shot.captured_at)} ms after the check started`,
    );
    t.diagnostic(
        `panel seen ${since_check(shot.started_at)}..${since_check(shot.captured_at)} ms after the check`,
    );

    const chat = await wait_for_request('/chat', app);
    assert.ok(chat.time - robots.time >= ANSWER_DELAY_MS, `chat after ${chat.time - robots.time} ms`);
});
