// A release whose package is signed with another key is refused: the standard-error line, the failure
// notification, and the installed program runs on as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { service_requests, sleep, wait_for } from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';
import { page_reports, queue_page_command } from './support/stand_in.mjs';
import { install_program, launch_until_release_heard, OTHER_KEY, publish_release } from './support/updates.mjs';

test('a package whose signature does not match is not installed', async (t) => {
    const installed = await install_program(t);
    await publish_release('0.5.2', 'kestmor-0.5.2.tar.gz', OTHER_KEY);
    const bus = await watch_notifications(t);

    const { app } = await launch_until_release_heard(t, installed, '0.5.2');

    const update_reports = () => page_reports().filter((report) => report.kind === 'update' && report.ok);
    const reports_before = update_reports().length;
    await queue_page_command('desktop_update');
    await wait_for('the failure on standard error', () => /^kestmor: update failed: .+$/m.test(app.output()), {
        app,
        timeout_ms: 30000,
    });
    const failed = await wait_for(
        'the failure notification',
        () =>
            bus
                .notify_calls()
                .find(
                    (call) =>
                        call.title === 'Kestmor' &&
                        call.body === 'Update failed. Please download again from kestmor.test/download.',
                ),
        { app, timeout_ms: 30000 },
    );
    assert.ok(failed);
    // The page hears that the install started and that it ended: two update events. Each makes the page ask
    // for the state afterwards, so a quick failure may already be over when it asks about the start; the
    // last answer must say that no install runs any more.
    await wait_for('the chat page to hear that the install started and ended', () => {
        const states = update_reports()
            .slice(reports_before)
            .sort((a, b) => a.answer - b.answer)
            .map((report) => report.value.updating);
        return states.length >= 2 && states.at(-1) === false;
    }, { app, timeout_ms: 30000 });
    const chats = service_requests().filter((r) => r.target === '/chat').length;
    await sleep(2000);
    assert.ok(app.running(), app.describe());
    assert.equal(service_requests().filter((r) => r.target === '/chat').length, chats);
    assert.equal(installed.current(), 'versions/0.5.1');
    assert.deepEqual(installed.versions(), ['0.5.1']);
    assert.deepEqual(installed.entries(), ['current', 'versions']);
});
