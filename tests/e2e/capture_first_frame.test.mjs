// The capture window shows the frozen screen from its first frame and answers Escape from the moment it
// appears, whatever its page is doing: the page's web process is stopped here while the window is up, as a
// busy machine may keep it from painting for seconds.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
    capture_window,
    ENGLISH,
    hex_colour,
    launch,
    monitors,
    near,
    pixel,
    press_keys,
    screenshot,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { CHAT_PAGE_BACKGROUND } from '../fixtures/stand-in-service/server.mjs';
import { click_menu_entry, start_watcher } from './support/tray_host.mjs';

const exec_file = promisify(execFile);

// The newest web process: the capture window's, which starts with the window.
async function newest_web_process() {
    const { stdout } = await exec_file('pgrep', ['-n', '-f', 'WebKitWebProcess']);
    return Number(stdout.trim());
}

test('the capture window shows the frozen screen and takes Escape before its page can', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    const main_window = await wait_for('a visible main window', visible_main_window, { app });
    const watcher = await start_watcher(t);
    await wait_for('the tray item to register', () => watcher.registrations().length > 0, { app });
    const [monitor] = await monitors();
    const place = await window_geometry(main_window);
    const inside = { x: place.x + Math.round(place.width / 2), y: place.y + Math.round(place.height / 2) };
    const page_colour = hex_colour(CHAT_PAGE_BACKGROUND);
    await wait_for(
        'the chat page painted',
        async () => near(pixel(await screenshot('before-capture'), inside.x, inside.y), page_colour, 8),
        { app },
    );

    const stopped = [];
    // A stopped web process that ended with its window is gone already.
    const resume = (pid) => {
        try {
            process.kill(pid, 'SIGCONT');
        } catch {}
    };
    t.after(() => stopped.forEach(resume));
    const capture_with_page_stopped = async () => {
        await click_menu_entry('Ask about screen');
        await wait_for('the capture window to cover the monitor', () => capture_window(monitor), { app });
        const pid = await newest_web_process();
        process.kill(pid, 'SIGSTOP');
        stopped.push(pid);
        return pid;
    };

    await t.test('its first frames show the frozen screen, not black', async () => {
        const pid = await capture_with_page_stopped();
        const shot = await screenshot('capture-window-page-stopped');
        assert.ok(await capture_window(monitor), 'the capture window still covers the monitor');
        // The window's own picture, or the page's once it has drawn it under its dimming layer.
        const seen = pixel(shot, inside.x, inside.y);
        const dimmed = page_colour.map((channel) => Math.round(channel * 0.55));
        assert.ok(near(seen, page_colour, 8) || near(seen, dimmed, 8),
            `the frozen page's colour ${page_colour} shows where the main window was, not ${seen}`);
        resume(pid);
        await press_keys('Escape');
        await wait_for('the capture window to close', async () => !(await capture_window(monitor)), { app });
        await wait_for('the quick window to come back', visible_quick_window, { app });
    });

    await t.test('Escape ends the capture while its page cannot run', async () => {
        await capture_with_page_stopped();
        await press_keys('Escape');
        await wait_for('the capture window to close', async () => !(await capture_window(monitor)), { app });
        await wait_for('the quick window to come back', visible_quick_window, { app });
    });
});
