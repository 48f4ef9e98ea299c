// The service cannot be reached (the stand-in is not started): the main window shows the offline panel
// of the start page. Checked on a screenshot: the panel's light button, centred in the window, on the
// page's dark background.
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { test } from 'node:test';

import { BACKGROUND_EDGE_COLOUR, find_offline_panel } from './support/offline_panel.mjs';
import {
    launch,
    near,
    on_screen,
    pixel,
    screenshot,
    service_requests,
    visible_main_window,
    wait_for,
    window_geometry,
} from './support/harness.mjs';

// The panel comes as soon as the check fails; the rest is for a loaded machine.
const PANEL_TIMEOUT_MS = 60000;

test('with the service down the main window shows the offline panel', async (t) => {
    const app = launch(t);
    const window = await wait_for('a visible main window', visible_main_window, { app });
    const geometry = await window_geometry(window);

    let area;
    const found = await wait_for(
        'the offline panel button on screen',
        async () => {
            const shot = await screenshot('offline-panel');
            area = on_screen(shot, geometry);
            const panel = find_offline_panel(shot, area);
            return panel && { shot, panel };
        },
        { timeout_ms: PANEL_TIMEOUT_MS, interval_ms: 200, app },
    );
    const { shot, panel } = found;
    t.diagnostic(`panel seen ${Date.now() - app.started_at} ms after launch (${basename(shot.path)})`);

    const window_centre = area.x + area.width / 2;
    assert.ok(
        Math.abs(panel.centre - window_centre) <= 4,
        `the button is centred: run ${JSON.stringify(panel.run)}, window centre ${window_centre}`,
    );
    // The page background: the gradient's outer colour in the window's lower corners (the top of the
    // window holds the application's menu bar above the page).
    for (const [x, y] of [
        [area.x + 2, area.y + area.height - 3],
        [area.x + area.width - 3, area.y + area.height - 3],
    ]) {
        assert.ok(
            near(pixel(shot, x, y), BACKGROUND_EDGE_COLOUR, 4),
            `background at ${x},${y}: ${pixel(shot, x, y)}`,
        );
    }
    assert.deepEqual(service_requests(), [], 'nothing reached the (stopped) service');
    assert.ok(app.running(), app.describe());
});
