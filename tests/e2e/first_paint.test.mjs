// The main window opens in its start page's dark colour: from the moment it is on screen until the start
// page has painted, no screenshot shows a light area where the page will be. (The menu bar above the page
// keeps the desktop theme's own colours and is left out.) The stand-in answers late, so that the start
// page stays on its plain dark background while the screenshots are taken.
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { test } from 'node:test';

import { BACKGROUND_EDGE_COLOUR } from './support/offline_panel.mjs';
import {
    hex_colour,
    launch,
    near,
    on_screen,
    pixel,
    screenshot,
    visible_main_window,
    wait_for,
    window_geometry,
} from './support/harness.mjs';

// A pixel this light in every channel is white or near it: the toolkit's light window background is
// (246, 245, 244), the engine's empty page (255, 255, 255).
const LIGHT = 200;
const FIRST_PAINT_TIMEOUT_MS = 20000;

function light_share(shot, area) {
    let light = 0;
    for (let y = area.y; y < area.y + area.height; ++y) {
        for (let x = area.x; x < area.x + area.width; ++x) {
            const [red, green, blue] = pixel(shot, x, y);
            if (red >= LIGHT && green >= LIGHT && blue >= LIGHT) {
                ++light;
            }
        }
    }
    return light / (area.width * area.height);
}

// The start page has painted once the lighter centre of its background's gradient shows (the window's own
// background is the gradient's flat outer colour).
const GRADIENT_CENTRE_COLOUR = hex_colour('#161817');
function page_painted(shot, area, top) {
    const x = Math.round(area.x + area.width / 2);
    const y = Math.round(top + 0.38 * (area.y + area.height - top));
    return near(pixel(shot, x, y), GRADIENT_CENTRE_COLOUR, 3);
}

// The first row below the menu bar: where the right edge of the window turns to the page's background.
function page_top(shot, area) {
    const x = area.x + area.width - 3;
    for (let y = area.y; y < area.y + area.height; ++y) {
        if (near(pixel(shot, x, y), BACKGROUND_EDGE_COLOUR, 6)) {
            return y;
        }
    }
    return area.y;
}

test('no light flash before the start page paints', async (t) => {
    const app = launch(t);
    const deadline = Date.now() + FIRST_PAINT_TIMEOUT_MS;
    let geometry;
    const shots = [];
    let painted;
    while (!painted) {
        assert.ok(Date.now() < deadline, `the start page painted within ${FIRST_PAINT_TIMEOUT_MS} ms`);
        assert.ok(app.running(), app.describe());
        if (!geometry) {
            const window = await visible_main_window();
            geometry = window && (await window_geometry(window));
        }
        const shot = await screenshot(`start-${shots.length}`);
        if (!geometry) {
            continue;
        }
        const area = on_screen(shot, geometry);
        shots.push({ shot, area });
        if (page_painted(shot, area, page_top(shot, area))) {
            painted = { shot, area };
        }
    }
    const top = page_top(painted.shot, painted.area);
    t.diagnostic(`${shots.length} screenshots from the window's mapping to the first paint; page from y=${top}`);
    for (const { shot, area } of shots) {
        const page_area = { x: area.x, y: top, width: area.width, height: area.y + area.height - top };
        const share = light_share(shot, page_area);
        assert.ok(share < 0.01, `${basename(shot.path)}: ${(share * 100).toFixed(1)} % of the page area is light`);
    }
});
