// The service answers its reachability check, but its chat page fails to load: the connection is reset, or
// the page redirects to itself. The start page must not open the chat again by itself after such a failure,
// which would go round for ever with a dark window; it shows its offline panel with the reason and opens
// the chat again only when the user clicks "Try again".
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { find_offline_panel } from './support/offline_panel.mjs';
import {
    click,
    describe_requests,
    ENGLISH,
    launch,
    move_pointer,
    on_screen,
    screenshot,
    service_requests,
    visible_main_window,
    wait_for,
    window_geometry,
} from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';

const START_PAGE = 'app://localhost/index.html';
const MODE = process.env.KESTMOR_STANDIN_MODE;
const REASONS = {
    'chat=reset': { word: 'connection', text: 'The connection to Kestmor broke off while the page was loading.' },
    'chat=redirect': { word: 'redirects', text: 'Kestmor keeps redirecting the page, so it could not be loaded.' },
};
// Generous: a load that fails takes the engine a few tries, and the machine may be busy.
const FAILURE_TIMEOUT_MS = 30000;

const checks = (app) =>
    service_requests().filter((r) => r.target === '/robots.txt' && r.time >= app.started_at).length;

// The start page as it was sent back after the failed load: a document of its own, told by its time origin.
async function failed_start_page(t, app, options) {
    const reason = REASONS[MODE];
    const page = await inspect_page(
        t,
        'the start page sent back after the failed load',
        (url) => url.startsWith(`${START_PAGE}?failed=${reason.word}#`),
        { app, ...options },
    );
    try {
        return await page.settle(
            `({ time_origin: performance.timeOrigin, href: location.href, ` +
                `panel: !document.getElementById('m').hidden, text: document.getElementById('t').textContent })`,
        );
    } finally {
        page.close();
    }
}

test('a chat page that fails after the check leaves the offline panel up until the user asks', async (t) => {
    assert.ok(REASONS[MODE], `the stand-in runs in a mode that fails the chat page (${MODE})`);
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    const window = await wait_for('a visible main window', visible_main_window, { app });
    const geometry = await window_geometry(window);

    const first = await failed_start_page(t, app, { timeout_ms: FAILURE_TIMEOUT_MS });
    assert.deepEqual(first.value && { ...first.value, time_origin: undefined }, {
        time_origin: undefined,
        href: `${START_PAGE}?failed=${REASONS[MODE].word}#/chat`,
        panel: true,
        text: REASONS[MODE].text,
    });
    const panel = await wait_for(
        'the offline panel on screen',
        async () => {
            const shot = await screenshot('panel-after-failure');
            return find_offline_panel(shot, on_screen(shot, geometry));
        },
        { interval_ms: 200, app },
    );
    assert.equal(checks(app), 1, `one check, and no more by itself; ${describe_requests()}`);

    await t.test('"Try again" checks and tries the chat once more, then waits again', async () => {
        await move_pointer(Math.round(panel.centre), panel.run.y + 10);
        await click();
        const second = await wait_for(
            'the start page to be sent back after the second failure',
            async () => {
                const again = await failed_start_page(t, app);
                return again.value.time_origin !== first.value.time_origin && again;
            },
            { timeout_ms: FAILURE_TIMEOUT_MS, interval_ms: 250, app },
        );
        assert.equal(second.value.panel, true);
        assert.equal(checks(app), 2, `one check for the click; ${describe_requests()}`);
    });
});
