// The quick-ask road: a question typed into the quick window and sent with Enter reaches the service's
// chat page in the main window, which takes it with desktop_take_pending when the program signals it
// (the kestmor-desktop-pending event). A picture pasted into the quick window travels with it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
    click,
    ENGLISH,
    environment,
    give_keyboard,
    launch,
    move_pointer,
    press_keys,
    sleep,
    type_text,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { inspect_page, inspector_environment, is_quick_page } from './support/inspector.mjs';
import { outcome, page_command, wait_for_report } from './support/stand_in.mjs';

const exec_file = promisify(execFile);
// A small picture of known size and colours, as PNG: 5 x 3, red left part, blue right.
async function make_picture(path) {
    await exec_file('convert', ['-size', '3x3', 'xc:#ff0000', '-size', '2x3', 'xc:#0000ff', '+append', path]);
}

// The size of a picture given as a data URL, read by ImageMagick.
async function picture_size(data_url) {
    const path = join(environment().dir, 'received-picture');
    writeFileSync(path, Buffer.from(data_url.slice(data_url.indexOf(',') + 1), 'base64'));
    const { stdout } = await exec_file('identify', ['-format', '%w %h', path]);
    return stdout.trim();
}

// The GTK file dialog that the page's file input opens: a visible window of the program that is neither
// the main nor the quick window.
async function file_dialog(known) {
    const { stdout } = await exec_file('xdotool', ['search', '--onlyvisible', '--name', '.+']).catch(() => ({
        stdout: '',
    }));
    for (const id of stdout.split('\n').filter(Boolean)) {
        if (!known.includes(id)) {
            return id;
        }
    }
    return undefined;
}

test('a question sent from the quick window reaches the chat page, which takes it once', async (t) => {
    // The inspector tells where the quick page's controls are and when the page holds a chosen picture
    // (it reads files in the background, and the question must not go before the picture is in).
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    await wait_for('a visible main window', visible_main_window, { app });
    // On load the chat page asks for a pending question; there is none yet, and the call itself must work.
    const on_load = await wait_for_report('the chat page to ask for a pending question on load', (report) =>
        report.kind === 'pending' && report.trigger === 'load',
    );
    assert.deepEqual(outcome(on_load), { ok: true, value: null });

    const open_quick_window = async () => {
        await press_keys('ctrl+alt+space');
        return wait_for('the quick window to be shown', visible_quick_window, { timeout_ms: 5000, app });
    };
    const delivered = (after) =>
        wait_for_report(
            'the chat page to receive the question after the pending event',
            (report) => report.kind === 'pending' && report.trigger === 'event' && report.time >= after,
            { timeout_ms: 10000, app },
        );

    await t.test('text only', async () => {
        await open_quick_window();
        // Non-ASCII in lower case: xdotool types remapped upper-case letters without their shift.
        const question = 'Wie hoch ist der Mount Everest? Grüße ✓';
        const sent_at = Date.now();
        await type_text(question);
        await press_keys('Return');
        const report = await delivered(sent_at);
        assert.equal(report.ok, true, JSON.stringify(report));
        assert.deepEqual(report.value, { text: question, image: null, images: [] });
        const hidden = async () => (await visible_quick_window()) === undefined;
        await wait_for('the quick window to be hidden after sending', hidden, { timeout_ms: 5000, app });
        assert.ok(await visible_main_window(), 'the main window is shown');
    });

    await t.test('a second call finds nothing: the question is taken once', async () => {
        const again = await page_command('desktop_take_pending', {}, { app });
        assert.deepEqual(outcome(again), { ok: true, value: null });
    });

    // Pasting a picture copied in another program does not reach the page in this engine (the paste
    // event's clipboardData is empty for an image/png clipboard), so the picture comes the other way a
    // user adds one: the quick page's "Pictures" button and the file dialog it opens.
    await t.test('with a picture chosen in the file dialog', async () => {
        const picture = join(environment().dir, 'question-picture.png');
        await make_picture(picture);
        const quick_window = await open_quick_window();
        const quick_page = await inspect_page(t, 'the quick page', is_quick_page, { app });
        // The page's layout is the page's business; the inspector only says where its controls are.
        const click_on = async (id) => {
            const centre = (
                await quick_page.settle(`(() => {
                    const area = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect();
                    return {
                        x: Math.round(area.x + area.width / 2),
                        y: Math.round(area.y + area.height / 2),
                    };
                })()`)
            ).value;
            const place = await window_geometry(quick_window);
            await move_pointer(place.x + centre.x, place.y + centre.y);
            await click();
        };
        await click_on('pick');
        const known = [quick_window, await visible_main_window()];
        const dialog = await wait_for('the file dialog', () => file_dialog(known), { timeout_ms: 5000, app });
        // The sandbox has no window manager to hand the new dialog the keyboard; keys pressed before it has
        // it would go to the quick window.
        const choose_picture = async () => {
            await give_keyboard('the file dialog', dialog, { timeout_ms: 5000, app });
            await press_keys('ctrl+l');
            await press_keys('ctrl+a');
            await type_text(picture);
            // The location field completes the path as it is typed, and an Enter that comes while it does
            // only takes the completion; the dialog then still waits for one.
            await sleep(500);
            await press_keys('Return');
        };
        await choose_picture();
        const thumbnails = async () =>
            (await quick_page.settle("document.querySelectorAll('#thumbs img').length")).value;
        const picture_shown = () =>
            wait_for('the quick page to show the chosen picture', async () => (await thumbnails()) === 1, {
                timeout_ms: 3000,
                app,
            });
        await picture_shown().catch(async (error) => {
            if (!(await file_dialog(known))) {
                throw error;
            }
            await choose_picture();
            await picture_shown();
        });
        // Where a window manager gives the dialog the focus, the quick window hides meanwhile; here it may
        // not, and either way the question is written in it next.
        if (!(await visible_quick_window())) {
            await open_quick_window();
        }
        await click_on('q');
        const sent_at = Date.now();
        await type_text('Was zeigt dieses Bild?');
        await press_keys('Return');
        const report = await delivered(sent_at);
        assert.equal(report.ok, true, JSON.stringify(report));
        assert.equal(report.value.text, 'Was zeigt dieses Bild?');
        assert.equal(report.value.images.length, 1, 'one picture travels with the question');
        assert.match(report.value.images[0], /^data:image\/png;base64,/);
        assert.equal(report.value.image, report.value.images[0], 'image is a copy of the first picture');
        assert.equal(await picture_size(report.value.images[0]), '5 3', 'the chosen picture arrives whole');
    });
});
