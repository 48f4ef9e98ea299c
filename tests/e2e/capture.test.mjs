// Asking about the screen: a capture started from the quick window's screen button, or from the tray menu,
// freezes the screen under a window that covers it; a region dragged on it and Enter bring the quick window
// back with that region as a picture, and sending the question hands the chat page a PNG of exactly the
// pixels the screen showed there. Escape ends a capture without a picture.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    capture_window,
    click,
    drag,
    ENGLISH,
    launch,
    monitors,
    move_pointer,
    press_keys,
    screenshot,
    sleep,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { inspect_page, inspector_environment, is_quick_page } from './support/inspector.mjs';
import { colour_count, cut, decode_picture } from './support/pictures.mjs';
import { wait_for_report } from './support/stand_in.mjs';
import { click_menu_entry, start_watcher } from './support/tray_host.mjs';

const is_capture_page = (url) => url === 'app://localhost/capture.html';

test('a dragged region reaches the chat page as a PNG of the screen as it was', async (t) => {
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    const main_window = await wait_for('a visible main window', visible_main_window, { app });
    const watcher = await start_watcher(t);
    await wait_for('the tray item to register', () => watcher.registrations().length > 0, { app });
    const [monitor] = await monitors();

    // The chat page shows a fixed pattern of flat cells, so that every pixel of a region can be checked.
    const chat = await inspect_page(t, 'the chat page', (url) => url === 'https://kestmor.test/chat', { app });
    await chat.run("location.assign('/chat/pattern')");
    await wait_for_report('the pattern page to load', (r) => r.page === '/chat/pattern' && r.trigger === 'load', {
        app,
    });
    const place = await window_geometry(main_window);
    // Away from where the quick window appears, inside the main window's page, at odd offsets.
    const region = { x: place.x + 61, y: place.y + place.height - 331, width: 253, height: 149 };
    // The page has painted its pattern once the region shows many colours.
    const screen = await wait_for(
        'the pattern on the screen',
        async () => {
            const shot = await screenshot('pattern-before-capture');
            return colour_count(shot, region) > 30 ? shot : undefined;
        },
        { timeout_ms: 10000, app },
    );

    const open_quick_window = async () => {
        await press_keys('ctrl+alt+space');
        return wait_for('the quick window to be shown', visible_quick_window, { timeout_ms: 5000, app });
    };
    const quick_window = await open_quick_window();
    const quick_page = await inspect_page(t, 'the quick page', is_quick_page, { app });
    const thumbnails = async () =>
        (await quick_page.settle("document.querySelectorAll('#thumbs img').length")).value;

    // Covers the monitor, then waits until the capture page shows the frozen screen.
    const capture_shown = async () => {
        const id = await wait_for('the capture window to cover the monitor', () => capture_window(monitor), {
            timeout_ms: 5000,
            app,
        });
        const page = await inspect_page(t, 'the capture page', is_capture_page, { app });
        await wait_for(
            'the capture page to show the frozen screen',
            async () =>
                (await page.settle("document.getElementById('bg').complete && document.getElementById('bg').naturalWidth"))
                    .value === monitor.width,
            { timeout_ms: 5000, app },
        );
        return { id, page };
    };
    const take_region_and_send = async () => {
        const { page } = await capture_shown();
        await drag(
            { x: region.x + region.width, y: region.y + region.height },
            { x: region.x, y: region.y },
        );
        await wait_for(
            'the capture page to number the region',
            async () => (await page.settle("document.getElementById('hint').textContent")).value.startsWith('1 part'),
            { timeout_ms: 5000, app },
        );
        // What the user sees with the region numbered, kept with the test's artifacts.
        await screenshot('capture-window-with-region');
        await press_keys('Return');
        await wait_for('the capture window to close', async () => !(await capture_window(monitor)), { app });
        await wait_for('the quick window to come back', visible_quick_window, { timeout_ms: 5000, app });
        await wait_for('the quick page to hold the shot', async () => (await thumbnails()) === 1, {
            timeout_ms: 5000,
            app,
        });
        const sent_at = Date.now();
        await press_keys('Return');
        const report = await wait_for_report(
            'the chat page to receive the question with the shot',
            (r) => r.kind === 'pending' && r.trigger === 'event' && r.time >= sent_at,
            { timeout_ms: 10000, app },
        );
        assert.equal(report.ok, true, JSON.stringify(report));
        assert.equal(report.value.images.length, 1);
        const picture = await decode_picture(report.value.images[0], `shot-${sent_at}.png`);
        assert.equal(picture.mime, 'image/png');
        assert.equal(picture.format, 'PNG');
        assert.deepEqual([picture.width, picture.height], [region.width, region.height]);
        assert.ok(picture.rgb.equals(cut(screen, region)), 'the shot holds exactly the screen\'s pixels there');
    };

    await t.test('from the quick window\'s screen button', async () => {
        const place_of_quick = await window_geometry(quick_window);
        const centre = (
            await quick_page.settle(`(() => {
                const area = document.getElementById('shot').getBoundingClientRect();
                const x = Math.round(area.x + area.width / 2);
                return { x, y: Math.round(area.y + area.height / 2), shown: area.width > 0 };
            })()`)
        ).value;
        assert.ok(centre.shown, 'the quick page shows its screen button');
        await move_pointer(place_of_quick.x + centre.x, place_of_quick.y + centre.y);
        await click();
        await wait_for('the quick window to hide', async () => !(await visible_quick_window()), { app });
        await take_region_and_send();
    });

    await t.test('from the tray menu', async () => {
        await click_menu_entry('Ask about screen');
        await take_region_and_send();
    });

    await t.test('Escape ends a capture without a picture', async () => {
        await click_menu_entry('Ask about screen');
        await capture_shown();
        await press_keys('Escape');
        await wait_for('the capture window to close', async () => !(await capture_window(monitor)), { app });
        await wait_for('the quick window to come back', visible_quick_window, { timeout_ms: 5000, app });
        await sleep(300);
        assert.equal(await thumbnails(), 0);
    });
});
