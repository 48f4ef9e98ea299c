// The service cannot be reached and a question is sent from the quick window: the main window tries the
// service's chat page, fails, and goes back to the start page with the chat's route in its fragment, which
// shows its offline panel, never the engine's raw error page. Reload keeps the start page.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { BACKGROUND_EDGE_COLOUR, find_offline_panel } from './support/offline_panel.mjs';
import {
    colour_share,
    ENGLISH,
    launch,
    on_screen,
    press_keys,
    screenshot,
    type_text,
    visible_main_window,
    visible_quick_window,
    wait_for,
    window_geometry,
} from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';

const START_PAGE = 'app://localhost/index.html';

test('a failed load of the service leads back to the start page and its offline panel', async (t) => {
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    const window = await wait_for('a visible main window', visible_main_window, { app });
    const geometry = await window_geometry(window);
    const panel_on_screen = async (name) => {
        const shot = await screenshot(name);
        const area = on_screen(shot, geometry);
        return find_offline_panel(shot, area) && { shot, area };
    };
    const wait_for_panel = (what, name) => wait_for(what, () => panel_on_screen(name), { interval_ms: 200, app });
    await wait_for_panel('the offline panel at start', 'offline-at-start');
    // The address as the page itself has it: the inspector's list of pages does not follow a change of the
    // fragment alone.
    const main_page = await inspect_page(t, 'the start page', (url) => url === START_PAGE, { app });
    const main_page_url = async () => (await main_page.settle('location.href')).value;
    assert.equal(await main_page_url(), START_PAGE);

    await t.test('Enter in the quick window', async () => {
        await press_keys('ctrl+alt+space');
        await wait_for('the quick window to be shown', visible_quick_window, { timeout_ms: 5000, app });
        await type_text('Is anyone there?');
        await press_keys('Return');
        // Only a failed load of the chat page puts its route into the start page's fragment; it failed while
        // the start page was shown, so the start page waits for the user instead of trying it again.
        await wait_for(
            'the main window to go back to the start page with the chat route',
            async () => (await main_page_url()) === `${START_PAGE}?failed=other#/chat`,
            { timeout_ms: 10000, app },
        );
        const { shot, area } = await wait_for_panel('the offline panel after the failed load', 'after-failed-load');
        // The page's own dark background, not the engine's light error page.
        const lower_half = { x: area.x, y: area.y + area.height / 2, width: area.width, height: area.height / 2 };
        assert.ok(
            colour_share(shot, lower_half, BACKGROUND_EDGE_COLOUR, 16) > 0.5,
            `the lower half of the window shows the start page's background (${shot.path})`,
        );
    });

    await t.test('Reload keeps the start page', async () => {
        await press_keys('ctrl+r');
        await wait_for_panel('the offline panel after a reload', 'after-reload');
        assert.equal(await main_page_url(), `${START_PAGE}?failed=other#/chat`);
        assert.ok(app.running(), app.describe());
    });
});
