// A deep link given to a second launch while the program runs: the second process hands it over and
// ends, and the running program opens the link's route in its main window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { App, launch, wait_for_request } from './support/harness.mjs';

const SECOND_LAUNCH_TIMEOUT_MS = 10000;

test('a link handed over by a second launch opens in the running program', async (t) => {
    const app = launch(t);
    await wait_for_request('/chat', app);

    const second = new App(['kestmor://chat/second'], 'second-launch');
    t.after(() => second.stop());
    const ended = await second.wait_exit(SECOND_LAUNCH_TIMEOUT_MS);
    assert.ok(ended, `the second launch should end by itself: ${second.describe()}`);
    assert.equal(ended.code, 0, second.describe());
    await wait_for_request('/chat/second', app);
    assert.ok(app.running(), app.describe());
});
