// The main window's sizes are its page's: the menu bar above the page adds to the window, so the page
// gets the full 1200 x 820 at the start and never less than 400 x 560 however small the window is made.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { launch, visible_main_window, wait_for, wait_for_request } from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';

const exec_file = promisify(execFile);
const ORIGIN = process.env.KESTMOR_SERVICE_ORIGIN;

test('the page gets the main window its sizes', async (t) => {
    const app = launch(t, [], 'kestmor', inspector_environment());
    await wait_for_request('/chat', app);
    const window_id = await wait_for('a visible main window', visible_main_window, { app });
    const page = await inspect_page(t, 'the chat page', (url) => url === `${ORIGIN}/chat`, { app });
    const page_size = async () => (await page.settle('[innerWidth, innerHeight]')).value;
    const size_becomes = (what, expected) =>
        wait_for(what, async () => JSON.stringify(await page_size()) === JSON.stringify(expected), {
            app,
        }).catch(async (error) => {
            throw new Error(`${error.message}; the page has ${JSON.stringify(await page_size())}`);
        });

    await size_becomes('the page to be 1200 x 820 at the start', [1200, 820]);
    // Made smaller than its minimum, as a window manager that ignores the minimum would.
    await exec_file('xdotool', ['windowsize', window_id, '100', '100']);
    await size_becomes('the page to keep its minimum of 400 x 560', [400, 560]);
});
