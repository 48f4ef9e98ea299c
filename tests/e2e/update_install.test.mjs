// An installed program finds the release that the service offers 20 s after it started, tells its tray
// item and the service page, and on the page's request downloads, verifies and installs it and restarts
// into it: the same process runs the new version, which asks for the chat again and clears the old one.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { service_requests, wait_for, wait_for_request } from './support/harness.mjs';
import { queue_page_command } from './support/stand_in.mjs';
import { menu_entries, start_watcher } from './support/tray_host.mjs';
import { install_program, launch_until_release_heard, publish_release, TEST_KEY } from './support/updates.mjs';

const chat_requests = () => service_requests().filter((r) => r.method === 'GET' && r.target === '/chat').length;

test('a signed release is found after 20 s, installed from the page and restarted into', async (t) => {
    const installed = await install_program(t);
    assert.equal(installed.current(), 'versions/0.5.1');
    await publish_release('0.5.2', 'kestmor-0.5.2.tar.gz', TEST_KEY);
    await start_watcher(t);
    // What a program killed between a download and its restart left behind.
    const downloads = join(process.env.XDG_CACHE_HOME, 'com.kestmor.desktop', 'updates');
    mkdirSync(downloads, { recursive: true, mode: 0o700 });
    const abandoned = join(downloads, 'package-Ab12Cd.tar.gz');
    writeFileSync(abandoned, Buffer.alloc(1 << 20));

    const { app, heard: found } = await launch_until_release_heard(t, installed, '0.5.2');
    await wait_for('the abandoned download to be removed at start', () => !existsSync(abandoned), { app });
    assert.ok(found.time - app.started_at >= 20000, `the check came ${found.time - app.started_at} ms after start`);
    assert.equal(found.value.version, '0.5.1');
    assert.equal(found.value.updating, false);
    await wait_for(
        'the tray item to offer the install',
        async () => (await menu_entries()).some((entry) => entry.label === 'Install update 0.5.2'),
        { app },
    );

    const chats_before = chat_requests();
    const pid = app.pid;
    await queue_page_command('desktop_update');
    await wait_for_request('/desktop/kestmor-0.5.2.tar.gz', app, { timeout_ms: 30000 });
    await wait_for('the restarted program to ask for the chat', () => chat_requests() > chats_before, {
        app,
        timeout_ms: 45000,
    });
    assert.equal(app.pid, pid);
    assert.equal(installed.current(), 'versions/0.5.2');
    // The new version has started once, so the one it replaced goes.
    await wait_for('the old version to be removed', () => installed.versions().join() === '0.5.2', { app });
    assert.deepEqual(installed.entries(), ['current', 'versions']);
    assert.doesNotMatch(app.output(), /update failed/);
});
