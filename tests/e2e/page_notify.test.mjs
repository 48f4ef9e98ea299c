// A notification asked for by the service's chat page (desktop_notify) reaches the session bus as an
// org.freedesktop.Notifications Notify call with the page's title and body and the program's desktop
// entry, unless the user is looking at the main window, and at most once in any 3 seconds.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    focus_window,
    focused_window,
    launch,
    move_pointer,
    request_close,
    root_window,
    sleep,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { notify_calls_after, watch_notifications } from './support/notification_bus.mjs';
import { outcome, page_command, wait_for_report } from './support/stand_in.mjs';

const DESKTOP_ENTRY = 'com.kestmor.desktop';
// Longer than the bus needs to carry a call the program has already made when the page's call returns.
const QUIET_MS = 700;

test('desktop_notify from the chat page reaches the session bus', async (t) => {
    const bus = await watch_notifications(t);
    const app = launch(t);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    await wait_for_report('the chat page to load its script', (report) => report.kind === 'pending', { app });

    const notify = async (title, body) => {
        const result = await page_command('desktop_notify', { title, body }, { app });
        assert.deepEqual(outcome(result), { ok: true, value: null });
    };

    await t.test('nothing while the main window is shown and focused', async () => {
        await focus_window(main);
        assert.equal(await focused_window(), main);
        await notify('Nicht jetzt', 'The user is looking at the page.');
        assert.deepEqual(await notify_calls_after(bus, QUIET_MS), []);
    });

    let shown_at;
    await t.test('shown when another window has the focus', async () => {
        // The root window stands for another application in front: the main window keeps being shown. With
        // the focus on the root window, the X server sends the keys to the window under the pointer, so
        // the pointer leaves the main window first.
        const place = await window_geometry(main);
        await move_pointer(place.x + place.width + 20, place.y + place.height + 20);
        await focus_window(await root_window());
        assert.notEqual(await focused_window(), main);
        await notify('Antwort bereit: Grüße', 'Die Antwort auf deine Frage ist da.');
        shown_at = Date.now();
        const calls = await wait_for('a Notify call on the bus', () => {
            const seen = bus.notify_calls();
            return seen.length > 0 ? seen : undefined;
        }, { timeout_ms: 5000, app });
        assert.equal(calls.length, 1, JSON.stringify(calls));
        assert.equal(calls[0].title, 'Antwort bereit: Grüße');
        assert.equal(calls[0].body, 'Die Antwort auf deine Frage ist da.');
        assert.equal(calls[0].hints['desktop-entry'], DESKTOP_ENTRY);
    });

    await t.test('a second request within 3 seconds is dropped', async () => {
        await notify('Zu früh', 'Less than three seconds after the last one.');
        assert.ok(Date.now() - shown_at < 2500, 'the request came soon enough to test the rate');
        assert.equal((await notify_calls_after(bus, QUIET_MS)).length, 1, 'still only the first call');
    });

    await t.test('with the main window hidden, and 3 seconds later, the next one is shown', async () => {
        await request_close(main);
        const hidden = async () => (await visible_main_window()) === undefined;
        await wait_for('the main window to be hidden', hidden, { timeout_ms: 5000, app });
        await sleep(Math.max(0, shown_at + 3200 - Date.now()));
        await notify('Hidden window', 'The page in a hidden main window still asks.');
        const calls = await wait_for('a second Notify call on the bus', () => {
            const seen = bus.notify_calls();
            return seen.length > 1 ? seen : undefined;
        }, { timeout_ms: 5000, app });
        assert.equal(calls[1].title, 'Hidden window');
        assert.equal(calls[1].hints['desktop-entry'], DESKTOP_ENTRY);
    });
});
