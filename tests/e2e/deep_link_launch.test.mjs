// A deep link that launches the program becomes the main window's first route.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launch, service_requests, wait_for_request } from './support/harness.mjs';

test('a launch link opens its route instead of the chat page', async (t) => {
    const app = launch(t, ['kestmor://chat/new']);
    await wait_for_request('/chat/new', app);
    const pages = service_requests().filter((r) => r.target.startsWith('/chat'));
    assert.equal(pages[0].target, '/chat/new', 'the first service page opened');
    assert.ok(app.running(), app.describe());
});
