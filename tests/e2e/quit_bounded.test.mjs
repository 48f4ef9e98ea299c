// Quit ends the program promptly whatever still runs: a notification on its way to a notification server
// that does not answer, the desktop's database tool that the first start runs and that hangs, an install
// whose new program hangs in its start check. The window goes at once and the process follows, without
// waiting out any of them.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
    environment,
    launch,
    move_pointer,
    press_keys,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';
import { outcome, page_command, queue_page_command, wait_for_report } from './support/stand_in.mjs';
import { install_program, launch_until_release_heard, publish_release, TEST_KEY } from './support/updates.mjs';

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

// Far below the waits that the hung work would take (10 s for the database tool, 20 s for a start check),
// and what Quit must keep to whatever runs.
const QUIT_BOUND_MS = 2000;

// A program that writes `marker` once it runs, then hangs.
function hanging_program(marker) {
    return `#!/bin/sh\ntouch '${marker}'\nexec sleep 60\n`;
}

async function quit_within_bound(t, app) {
    const asked_at = Date.now();
    process.kill(app.pid, 'SIGTERM');
    const ended = await app.wait_exit(QUIT_BOUND_MS);
    assert.ok(ended, `the program ended within ${QUIT_BOUND_MS} ms of Quit: ${app.describe()}`);
    assert.deepEqual(ended, { code: 0, signal: null }, app.describe());
    t.diagnostic(`ended ${Date.now() - asked_at} ms after Quit`);
}

test('Quit while the desktop database tool of the first start hangs', async (t) => {
    const tools = join(environment().dir, 'hanging-tools');
    const marker = join(environment().dir, 'database-tool-runs');
    mkdirSync(tools, { recursive: true });
    writeFileSync(join(tools, 'update-desktop-database'), hanging_program(marker), { mode: 0o755 });
    // A first start of an installed program (only that one registers as the link handler): no link handler
    // entry yet.
    rmSync(join(process.env.XDG_DATA_HOME, 'applications', 'com.kestmor.desktop.desktop'), { force: true });
    const installed = await install_program(t);
    const app = launch(t, [], 'kestmor-first-start', { PATH: `${tools}:${process.env.PATH}` }, installed.command);
    await wait_for_request('/chat', app);
    await wait_for('the database tool to run', () => existsSync(marker), { app });
    await quit_within_bound(t, app);
});

test('Quit while the new version of an install hangs in its start check', async (t) => {
    const marker = join(environment().dir, 'start-check-runs');
    const installed = await install_program(t);
    await publish_release('0.5.2', 'kestmor-0.5.2.tar.gz', TEST_KEY, { program_text: hanging_program(marker) });
    const { app } = await launch_until_release_heard(t, installed, '0.5.2');
    await queue_page_command('desktop_update');
    await wait_for('the start check to run', () => existsSync(marker), { app, timeout_ms: 60000 });
    await quit_within_bound(t, app);
    assert.match(app.output(), /^kestmor: update failed: the program is ending$/m);
    assert.equal(installed.current(), 'versions/0.5.1');
    assert.deepEqual(installed.entries(), ['current', 'versions']);
});
