// A Wayland desktop whose portal offers no screenshots: the quick window's screen button ends the capture at
// once, as a refused screen grab does, with the quick window back and the portal's own words on standard
// error.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ENGLISH, launch, second_launch, wait_for, wait_for_request } from './support/harness.mjs';
import { inspect_page, inspector_environment, is_quick_page } from './support/inspector.mjs';
import {
    visible_wayland_quick_window,
    wayland_click,
    wayland_move_pointer,
    wayland_windows,
} from './support/wayland.mjs';

test('without the screenshot portal a capture ends at once and says why', async (t) => {
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    await second_launch(t, ['kestmor://ask'], ENGLISH);
    const quick_window = await wait_for('the quick window to be shown', visible_wayland_quick_window, {
        timeout_ms: 10000,
        app,
    });
    const quick_page = await inspect_page(t, 'the quick page', is_quick_page, { app });
    const button = (
        await quick_page.settle(`(() => {
            const area = document.getElementById('shot').getBoundingClientRect();
            return { x: Math.round(area.x + area.width / 2), y: Math.round(area.y + area.height / 2) };
        })()`)
    ).value;
    await wayland_move_pointer(quick_window.x + button.x, quick_window.y + button.y);
    await wayland_click();
    const line = await wait_for(
        'a line on standard error that says why the capture did not start',
        () => app.output().split('\n').find((text) => text.includes('org.freedesktop.portal.Screenshot')),
        { timeout_ms: 10000, app },
    );
    t.diagnostic(line);
    await wait_for('the quick window to come back', visible_wayland_quick_window, { timeout_ms: 5000, app });
    // The window is built only after a grab, so none can come any more.
    assert.equal(
        (await wayland_windows()).filter((window) => window.title === 'Kestmor' && window.fullscreen).length,
        0,
        'no capture window was shown',
    );
    assert.ok(app.running(), app.describe());
});
