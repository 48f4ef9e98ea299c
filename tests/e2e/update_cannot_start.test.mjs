// A release whose program cannot start (here: as when a library it needs is missing) is refused before it
// becomes the version that starts: the failure line and notification, and 0.5.1 runs on, installed as it
// was.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { service_requests, sleep, wait_for } from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';
import { queue_page_command } from './support/stand_in.mjs';
import { install_program, launch_until_release_heard, publish_release, TEST_KEY } from './support/updates.mjs';

// What the system's loader does for a program whose library is missing.
const LIBRARY_MISSING = `#!/bin/sh
echo "kestmor: error while loading shared libraries: libkestmor-missing.so.1: cannot open shared object file" >&2
exit 127
`;

test('a release whose program cannot start leaves the running version installed and running', async (t) => {
    const installed = await install_program(t);
    await publish_release('0.5.2', 'kestmor-0.5.2.tar.gz', TEST_KEY, { program_text: LIBRARY_MISSING });
    const bus = await watch_notifications(t);

    const { app } = await launch_until_release_heard(t, installed, '0.5.2');
    await queue_page_command('desktop_update');
    await wait_for(
        'the failure on standard error',
        () => /^kestmor: update failed: .*cannot start \(status 127\)$/m.test(app.output()),
        { app, timeout_ms: 60000 },
    );
    await wait_for(
        'the failure notification',
        () =>
            bus
                .notify_calls()
                .some((call) => call.body === 'Update failed. Please download again from kestmor.test/download.'),
        { app, timeout_ms: 30000 },
    );
    const chats = service_requests().filter((r) => r.target === '/chat').length;
    await sleep(2000);
    assert.ok(app.running(), app.describe());
    assert.equal(service_requests().filter((r) => r.target === '/chat').length, chats, 'no restart');
    assert.equal(installed.current(), 'versions/0.5.1');
    assert.deepEqual(installed.versions(), ['0.5.1']);
    assert.deepEqual(installed.entries(), ['current', 'versions']);
});
