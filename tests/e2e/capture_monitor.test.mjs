// With two monitors, a capture freezes the one under the pointer: the capture window covers exactly that
// monitor, whichever it is, and the frozen picture the capture page shows has that monitor's size. Escape
// brings the quick window back on that monitor, also when it appears right under the pointer.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    capture_window,
    ENGLISH,
    launch,
    monitors,
    move_pointer,
    press_keys,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
} from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';
import { click_menu_entry, start_watcher } from './support/tray_host.mjs';

test('a capture covers the monitor under the pointer', async (t) => {
    const screens = await monitors();
    assert.equal(screens.length, 2, `the sandbox should offer two monitors: ${JSON.stringify(screens)}`);
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    await wait_for('a visible main window', visible_main_window, { app });
    const watcher = await start_watcher(t);
    await wait_for('the tray item to register', () => watcher.registrations().length > 0, { app });

    for (const monitor of [...screens].reverse()) {
        await t.test(`on ${monitor.name}`, async () => {
            // Where the quick window comes back: without a window manager, a window that appears under the
            // pointer loses and regains the focus at once when it is given the focus, which must not hide it.
            await move_pointer(monitor.x + Math.trunc(monitor.width / 2), monitor.y + Math.trunc(monitor.height / 3));
            await click_menu_entry('Ask about screen');
            await wait_for(`the capture window to cover ${monitor.name}`, () => capture_window(monitor), {
                timeout_ms: 5000,
                app,
            });
            const is_capture_page = (url) => url === 'app://localhost/capture.html';
            const page = await inspect_page(t, 'the capture page', is_capture_page, { app });
            const frozen = () =>
                page.settle(
                    "(() => { const bg = document.getElementById('bg');" +
                        ' return bg.naturalWidth ? [bg.naturalWidth, bg.naturalHeight] : null; })()',
                );
            const size = await wait_for('the frozen picture of that monitor', async () => (await frozen()).value, {
                app,
            });
            assert.deepEqual(size, [monitor.width, monitor.height]);
            await press_keys('Escape');
            await wait_for('the capture window to close', async () => !(await capture_window(monitor)), { app });
            await wait_for('the quick window to come back', visible_quick_window, { timeout_ms: 5000, app });
            await press_keys('Escape');
        });
    }
});
