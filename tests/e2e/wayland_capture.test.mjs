// Asking about the screen on a Wayland desktop, where only the desktop portal hands out screenshots: the
// quick window's screen button freezes the screen through the portal under a full-screen capture window on
// the quick window's monitor; a region dragged on it and Enter bring the quick window back with that region,
// and sending the question hands the chat page a PNG of exactly what the compositor showed there. Run with
// one monitor and with two, where everything happens on the second one, which lies off the layout's origin:
// a client on Wayland never learns where the pointer is, so the monitor is the quick window's.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    ENGLISH,
    launch,
    screenshot,
    second_launch,
    wait_for,
    wait_for_request,
} from './support/harness.mjs';
import { inspect_page, inspector_environment, is_quick_page } from './support/inspector.mjs';
import { colour_count, cut, decode_picture } from './support/pictures.mjs';
import { wait_for_report } from './support/stand_in.mjs';
import {
    swaymsg,
    visible_wayland_main_window,
    visible_wayland_quick_window,
    wayland_click,
    wayland_drag,
    wayland_move_pointer,
    wayland_outputs,
    wayland_press_key,
    wayland_windows,
} from './support/wayland.mjs';

const is_capture_page = (url) => url === 'app://localhost/capture.html';

// The capture window: titled like the main window, full screen on `output`.
async function capture_window(output) {
    return (await wayland_windows()).find(
        (window) =>
            window.visible &&
            window.title === 'Kestmor' &&
            window.fullscreen &&
            window.x === output.x &&
            window.y === output.y &&
            window.width === output.width &&
            window.height === output.height,
    );
}

test('under Wayland a region taken through the portal reaches the chat page as the screen showed it', async (t) => {
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    let main_window = await wait_for('a visible main window', visible_wayland_main_window, { app });
    const outputs = await wayland_outputs();
    const output = outputs.at(-1);
    if (outputs.length > 1) {
        // The main window and, through the focus, the quick window go to the last monitor.
        await swaymsg(`[con_id=${main_window.id}]`, 'move', 'container', 'to', 'output', output.name);
        await swaymsg('focus', 'output', output.name);
        main_window = await wait_for(
            `the main window on ${output.name}`,
            async () => {
                const window = await visible_wayland_main_window();
                return window && window.x >= output.x ? window : undefined;
            },
            { app },
        );
    }

    // The chat page shows a fixed pattern of flat cells, so that every pixel of a region can be checked.
    const chat = await inspect_page(t, 'the chat page', (url) => url === 'https://kestmor.test/chat', { app });
    await chat.run("location.assign('/chat/pattern')");
    await wait_for_report('the pattern page to load', (r) => r.page === '/chat/pattern' && r.trigger === 'load', {
        app,
    });
    // Inside the main window's page where the monitor shows it, away from where the quick window appears,
    // at odd offsets.
    const bottom = Math.min(main_window.y + main_window.height, output.y + output.height);
    const region = { x: main_window.x + 61, y: bottom - 331, width: 253, height: 149 };
    const screen = await wait_for(
        'the pattern on the screen',
        async () => {
            const shot = await screenshot('wayland-pattern-before-capture');
            return colour_count(shot, region) > 30 ? shot : undefined;
        },
        { timeout_ms: 10000, app },
    );

    await second_launch(t, ['kestmor://ask'], ENGLISH);
    const quick_window = await wait_for('the quick window to be shown', visible_wayland_quick_window, {
        timeout_ms: 10000,
        app,
    });
    assert.ok(
        quick_window.x >= output.x && quick_window.x + quick_window.width <= output.x + output.width,
        `the quick window ${JSON.stringify(quick_window)} is on ${JSON.stringify(output)}`,
    );
    const quick_page = await inspect_page(t, 'the quick page', is_quick_page, { app });
    const thumbnails = async () =>
        (await quick_page.settle("document.querySelectorAll('#thumbs img').length")).value;
    const button = (
        await quick_page.settle(`(() => {
            const area = document.getElementById('shot').getBoundingClientRect();
            return { x: Math.round(area.x + area.width / 2), y: Math.round(area.y + area.height / 2),
                     shown: area.width > 0 };
        })()`)
    ).value;
    assert.ok(button.shown, 'the quick page shows its screen button');
    await wayland_move_pointer(quick_window.x + button.x, quick_window.y + button.y);
    await wayland_click();
    await wait_for('the quick window to hide', async () => !(await visible_wayland_quick_window()), { app });

    await wait_for('the capture window to cover the monitor', () => capture_window(output), {
        timeout_ms: 10000,
        app,
    });
    const capture_page = await inspect_page(t, 'the capture page', is_capture_page, { app });
    await wait_for(
        'the capture page to show the frozen screen',
        async () =>
            (
                await capture_page.settle(
                    "document.getElementById('bg').complete && document.getElementById('bg').naturalWidth",
                )
            ).value === output.width,
        { timeout_ms: 5000, app },
    );
    await screenshot('wayland-capture-page');
    await wayland_drag(
        { x: region.x + region.width, y: region.y + region.height },
        { x: region.x, y: region.y },
    );
    await wait_for(
        'the capture page to number the region',
        async () =>
            (await capture_page.settle("document.getElementById('hint').textContent")).value.startsWith('1 part'),
        { timeout_ms: 5000, app },
    );
    await screenshot('wayland-capture-page-with-region');
    await wayland_press_key('Return');
    await wait_for('the capture window to close', async () => !(await capture_window(output)), { app });
    await wait_for('the quick window to come back', visible_wayland_quick_window, { timeout_ms: 5000, app });
    await wait_for('the quick page to hold the shot', async () => (await thumbnails()) === 1, {
        timeout_ms: 5000,
        app,
    });
    await screenshot('wayland-quick-window-with-shot');

    const sent_at = Date.now();
    await wayland_press_key('Return');
    const report = await wait_for_report(
        'the chat page to receive the question with the shot',
        (r) => r.kind === 'pending' && r.trigger === 'event' && r.time >= sent_at,
        { timeout_ms: 10000, app },
    );
    assert.equal(report.ok, true, JSON.stringify(report));
    assert.equal(report.value.images.length, 1);
    const picture = await decode_picture(report.value.images[0], `wayland-shot-${sent_at}.png`);
    assert.equal(picture.mime, 'image/png');
    assert.deepEqual([picture.width, picture.height], [region.width, region.height]);
    assert.ok(picture.rgb.equals(cut(screen, region)), "the shot holds exactly the compositor's pixels there");
    assert.ok(app.running(), app.describe());
});
