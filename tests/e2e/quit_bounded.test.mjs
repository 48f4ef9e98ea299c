// Quit ends the program promptly even while a notification is still on its way to a notification server
// that does not answer: the window goes at once and the process follows, without waiting out the bus's
// timeout for the server's reply.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
    launch,
    move_pointer,
    press_keys,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';
import { outcome, page_command, wait_for_report } from './support/stand_in.mjs';

const exec_file = promisify(execFile);
// Far below the 25 s that a call on the bus waits for its reply by default, and far above what an exit
// needs on a busy machine.
const EXIT_BOUND_MS = 5000;

async function focus(window) {
    await exec_file('xdotool', ['windowfocus', '--sync', window]);
}

test('Quit while a notification waits for a server that does not answer', async (t) => {
    const bus = await watch_notifications(t, { hold: true });
    const app = launch(t);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    await wait_for_report('the chat page to load its script', (report) => report.kind === 'pending', { app });

    // A notification is shown only while the user looks elsewhere: the root window takes the focus.
    const place = await window_geometry(main);
    await move_pointer(place.x + place.width + 20, place.y + place.height + 20);
    const { stdout } = await exec_file('xwininfo', ['-root', '-int']);
    await focus(/Window id: (\d+)/.exec(stdout)[1]);
    const result = await page_command('desktop_notify', { title: 'Antwort', body: 'bereit' }, { app });
    assert.deepEqual(outcome(result), { ok: true, value: null });
    await wait_for('the Notify call on the bus', () => bus.notify_calls().length > 0, { timeout_ms: 5000, app });

    await focus(main);
    const asked_at = Date.now();
    await press_keys('ctrl+q');
    const ended = await app.wait_exit(EXIT_BOUND_MS);
    assert.ok(ended, `the program ended within ${EXIT_BOUND_MS} ms of Quit: ${app.describe()}`);
    assert.equal(ended.code, 0, app.describe());
    t.diagnostic(`ended ${Date.now() - asked_at} ms after Quit`);
});
