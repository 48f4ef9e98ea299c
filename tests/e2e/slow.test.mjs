// A service that has not answered the reachability check after 6 s: the start page shows the offline panel
// while the check still waits, and opens the chat page when the answer comes after all. The stand-in holds
// the check until the test has seen the panel, so a busy machine cannot make the answer come first.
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
import { release_checks } from './support/stand_in.mjs';

const PANEL_DELAY_MS = 6000;
// Generous: the panel comes at 6 s, the rest is for a loaded machine.
const PANEL_TIMEOUT_MS = 60000;

test('a late answer: offline panel first, then the chat page', async (t) => {
    assert.equal(process.env.KESTMOR_STANDIN_MODE, 'held', 'the stand-in holds the checks');
    const app = launch(t);
    await wait_for_request('/robots.txt', app);
    const geometry = await window_geometry(await wait_for('a visible main window', visible_main_window, { app }));

    const shot = await wait_for(
        'the offline panel while the check waits',
        async () => {
            const candidate = await screenshot('waiting-panel');
            return find_offline_panel(candidate, on_screen(candidate, geometry)) && candidate;
        },
        { timeout_ms: PANEL_TIMEOUT_MS, interval_ms: 100, app },
    );
    // The check is still unanswered, so the panel came from the timer, which starts after the program did.
    assert.ok(
        shot.captured_at - app.started_at >= PANEL_DELAY_MS,
        `panel already on screen ${shot.captured_at - app.started_at} ms after the launch`,
    );
    assert.deepEqual(
        service_requests().filter((r) => r.time >= app.started_at && r.target === '/chat'),
        [],
        'nothing opened the chat while the check waited',
    );

    const released_at = Date.now();
    await release_checks();
    const chat = await wait_for_request('/chat', app, { timeout_ms: PANEL_TIMEOUT_MS });
    assert.ok(chat.time >= released_at, `chat ${chat.time - released_at} ms after the answer`);
});
