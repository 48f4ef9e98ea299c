// A release whose package is signed with another key, or an older release's package with its genuine
// signature offered under a newer version's number, is refused before its package is fetched: the
// standard-error line, the failure notification, and the installed program runs on as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { service_requests, sleep, wait_for } from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';
import { page_reports, queue_page_command } from './support/stand_in.mjs';
import {
    install_program,
    launch_until_release_heard,
    OTHER_KEY,
    publish_release,
    TEST_KEY,
} from './support/updates.mjs';

const FAILED_BODY = 'Update failed. Please download again from kestmor.test/download.';

test('a package whose signature does not match, or names another version, is not installed', async (t) => {
    const installed = await install_program(t);
    const cases = [
        {
            name: 'signed with another key',
            publish: () => publish_release('0.5.2', 'kestmor-0.5.2.tar.gz', OTHER_KEY),
            package: 'kestmor-0.5.2.tar.gz',
            error: /another key/,
        },
        {
            name: 'the genuine 0.5.1 package offered as 0.5.2',
            publish: () => publish_release('0.5.2', 'kestmor-0.5.1.tar.gz', TEST_KEY, { made_as: '0.5.1' }),
            package: 'kestmor-0.5.1.tar.gz',
            error: /not one for version 0\.5\.2.*kestmor-0\.5\.1-linux-x86_64\.tar\.gz/,
        },
    ];
    await cases[0].publish();
    const bus = await watch_notifications(t);
    const { app } = await launch_until_release_heard(t, installed, '0.5.2');

    const update_reports = () => page_reports().filter((report) => report.kind === 'update' && report.ok);
    const failure_lines = () =>
        app
            .output()
            .split('\n')
            .filter((line) => line.startsWith('kestmor: update failed: '));
    const failure_notifications = () =>
        bus.notify_calls().filter((call) => call.title === 'Kestmor' && call.body === FAILED_BODY);
    for (const [index, c] of cases.entries()) {
        if (index > 0) {
            await c.publish();
        }
        const reports_before = update_reports().length;
        await queue_page_command('desktop_update');
        const line = await wait_for(`${c.name}: the failure on standard error`, () => failure_lines()[index], {
            app,
            timeout_ms: 30000,
        });
        assert.match(line, c.error, c.name);
        await wait_for(`${c.name}: the failure notification`, () => failure_notifications().length > index, {
            app,
            timeout_ms: 30000,
        });
        // The page hears that the install started and that it ended: two update events. Each makes the page
        // ask for the state afterwards, so a quick failure may already be over when it asks about the start;
        // the last answer must say that no install runs any more.
        await wait_for(`${c.name}: the chat page to hear that the install started and ended`, () => {
            const states = update_reports()
                .slice(reports_before)
                .sort((a, b) => a.answer - b.answer)
                .map((report) => report.value.updating);
            return states.length >= 2 && states.at(-1) === false;
        }, { app, timeout_ms: 30000 });
        // Refused from the signature alone: the package itself was never asked for.
        assert.equal(service_requests().filter((r) => r.target === `/desktop/${c.package}`).length, 0, c.name);
    }
    const chats = service_requests().filter((r) => r.target === '/chat').length;
    await sleep(2000);
    assert.ok(app.running(), app.describe());
    assert.equal(service_requests().filter((r) => r.target === '/chat').length, chats);
    assert.equal(installed.current(), 'versions/0.5.1');
    assert.deepEqual(installed.versions(), ['0.5.1']);
    assert.deepEqual(installed.entries(), ['current', 'versions']);
});
