// A launch while the running instance hangs (here: stopped with SIGSTOP) cannot be handed over. It must
// neither wait for ever nor start a second full instance beside the first: it ends by itself with a
// message and a status other than 0, and the first instance goes on once it runs again. The message goes
// to standard error and, for a launch from the desktop's menu, which has no terminal, to a notification.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    App,
    ENGLISH,
    launch,
    MAIN_WINDOW_TITLE,
    second_launch,
    sleep,
    visible_main_window,
    wait_for,
    wait_for_request,
    windows_titled,
} from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';

// The program waits 10 s for a confirmation; the rest is margin for a loaded machine.
const GIVE_UP_WITHIN_MS = 25000;

// A second full instance would show a main window of its own beside the first one's.
async function main_window_count() {
    return (await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true })).length;
}

test('a launch beside a stopped instance ends with a message and starts nothing', async (t) => {
    const bus = await watch_notifications(t);
    const app = launch(t);
    await wait_for('a visible main window', visible_main_window, { app });
    await wait_for_request('/chat', app);

    process.kill(app.pid, 'SIGSTOP');
    try {
        const second = new App([], 'second-launch', ENGLISH);
        t.after(() => second.stop());
        let most_windows = 1;
        const deadline = Date.now() + GIVE_UP_WITHIN_MS;
        while (second.running() && Date.now() < deadline) {
            most_windows = Math.max(most_windows, await main_window_count());
            await sleep(200);
        }
        const ended = await second.wait_exit(1000);
        assert.ok(ended, `the launch should end by itself: ${second.describe()}`);
        assert.notEqual(ended.code, 0, second.describe());
        const message =
            /^kestmor: another instance is running but did not answer within 10 s; not starting a second one$/m;
        assert.match(second.output(), message);
        assert.equal(most_windows, 1, 'never a second main window');
        const told = await wait_for('a notification that tells the desktop user', () =>
            bus.notify_calls().find((call) => call.body.startsWith('Kestmor is already running')),
        ).catch((error) => {
            throw new Error(`${error.message}; calls seen: ${JSON.stringify(bus.notify_calls())}`);
        });
        assert.deepEqual(
            { title: told.title, body: told.body },
            {
                title: 'Kestmor',
                body:
                    'Kestmor is already running but does not respond. Quit it (or end it in the system monitor), ' +
                    'then start Kestmor again.',
            },
        );
    } finally {
        process.kill(app.pid, 'SIGCONT');
    }

    // Running again, it takes the next launch's hand-over.
    await second_launch(t);
    assert.ok(app.running(), app.describe());
    assert.equal(await main_window_count(), 1, 'one main window');
});
