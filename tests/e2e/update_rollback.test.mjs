// A release whose program passes the check before the switch (it starts and names its version) but does not
// start as the program: after the restart nothing confirms the start, so the old version's watcher makes
// 0.5.1 the version that starts again, says so on standard error, and starts 0.5.1, which tells the user.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { service_requests, wait_for } from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';
import { queue_page_command } from './support/stand_in.mjs';
import { install_program, launch_until_release_heard, publish_release, TEST_KEY } from './support/updates.mjs';

const STARTS_ONLY_AS_A_CHECK = `#!/bin/sh
if [ "$1" = --version ]; then echo "Kestmor 0.5.2"; exit 0; fi
echo "kestmor 0.5.2: cannot open the display" >&2
exit 1
`;
const chat_requests = () => service_requests().filter((r) => r.method === 'GET' && r.target === '/chat').length;

test('a new version that does not start after the restart is replaced by the previous one', async (t) => {
    const installed = await install_program(t);
    await publish_release('0.5.2', 'kestmor-0.5.2.tar.gz', TEST_KEY, { program_text: STARTS_ONLY_AS_A_CHECK });
    const bus = await watch_notifications(t);

    const { app } = await launch_until_release_heard(t, installed, '0.5.2');
    const chats_before = chat_requests();
    await queue_page_command('desktop_update');
    // The restarted process is the new version's, which ends at once.
    const ended = await app.wait_exit(60000);
    assert.deepEqual(ended, { code: 1, signal: null }, app.describe());

    await wait_for('the line that says what happened', () =>
        /^kestmor: update failed: version 0\.5\.2 did not start; version 0\.5\.1 was restored$/m.test(app.output()),
    );
    assert.equal(installed.current(), 'versions/0.5.1');
    await wait_for('0.5.1 to run again and ask for the chat', () => chat_requests() > chats_before, {
        timeout_ms: 60000,
    });
    await wait_for(
        'the notification of the version that did not start',
        () =>
            bus
                .notify_calls()
                .some((call) => call.title === 'Kestmor' && call.body === 'Kestmor 0.5.2 could not start. Kestmor 0.5.1 runs again.'),
        { timeout_ms: 30000 },
    );
    // 0.5.1 has started: the version that failed goes.
    await wait_for('the failed version to be removed', () => installed.versions().join() === '0.5.1', {
        timeout_ms: 30000,
    });
    assert.deepEqual(installed.entries(), ['current', 'versions']);
});
