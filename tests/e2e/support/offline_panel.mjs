// Recognises the start page's offline panel on a screenshot without reading text: its light button,
// a solid block in the button colour, and the page's dark background around it.
import { hex_colour, longest_run } from './harness.mjs';

export const BUTTON_COLOUR = hex_colour('#ece9e2');
export const BACKGROUND_EDGE_COLOUR = hex_colour('#0a0b0b');
// The button is 44 px high with 28 px of padding on each side of its label, so its top rows hold a
// straight run well over this; no glyph of the panel's texts (which share the colour) comes close.
const MIN_BUTTON_RUN = 100;

// The panel's button in `window_area` of `shot` as { run, centre }, or undefined.
export function find_offline_panel(shot, window_area) {
    const run = longest_run(shot, window_area, BUTTON_COLOUR);
    if (run.length < MIN_BUTTON_RUN) {
        return undefined;
    }
    return { run, centre: run.x + run.length / 2 };
}
