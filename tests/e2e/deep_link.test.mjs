// Deep links: one that launches the program becomes the main window's first route; one handed to the
// running program by a second launch opens its route in the same main window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { App, launch, service_requests, wait_for_request } from './support/harness.mjs';

const SECOND_LAUNCH_TIMEOUT_MS = 10000;

test('deep links open their routes at launch and while running', async (t) => {
    const app = launch(t, ['kestmor://chat/new']);

    await t.test('a launch link opens its route instead of the chat page', async () => {
        await wait_for_request('/chat/new', app);
        const pages = service_requests().filter((r) => r.target.startsWith('/chat'));
        assert.equal(pages[0].target, '/chat/new', 'the first service page opened');
    });

    await t.test('a link handed over by a second launch opens in the running program', async () => {
        const second = new App(['kestmor://chat/second'], 'second-launch');
        t.after(() => second.stop());
        const ended = await second.wait_exit(SECOND_LAUNCH_TIMEOUT_MS);
        assert.ok(ended, `the second launch should end by itself: ${second.describe()}`);
        assert.equal(ended.code, 0, second.describe());
        await wait_for_request('/chat/second', app);
        assert.ok(app.running(), app.describe());
    });
});
