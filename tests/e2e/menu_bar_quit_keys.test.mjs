// The menu bar's Quit ends the program with status 0 by its accelerator Ctrl+Q, while the main window has
// the focus and the web page in it has the keyboard.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    assert_ends_with_status,
    ENGLISH,
    focus_window,
    focused_window,
    launch,
    press_keys,
    visible_main_window,
    wait_for,
    wait_for_request,
} from './support/harness.mjs';

test('Ctrl+Q in the focused main window quits', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    await focus_window(main);
    assert.equal(await focused_window(), main);
    await press_keys('ctrl+q');
    await assert_ends_with_status(app, 0, 'Ctrl+Q');
});
