// The quick window hides as soon as another window takes the keyboard focus, while the main window, which
// loses the focus the same way, stays where it is. The sandbox has no window manager: the other window is an
// ordinary X client, given the focus directly on the X server, as a window manager does when the user
// clicks another program's window.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import {
    ENGLISH,
    focus_window,
    focused_window,
    launch,
    press_keys,
    sleep,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
    windows_titled,
} from './support/harness.mjs';

const OTHER_TITLE = 'another program';

// A small window of another program, beside the main window (no window manager moves it).
async function start_other_window(t) {
    const other = spawn('xmessage', ['-title', OTHER_TITLE, '-geometry', '+1250+40', 'Another program'], {
        stdio: 'ignore',
    });
    t.after(() => other.kill('SIGTERM'));
    return wait_for(`the window "${OTHER_TITLE}" to be shown`, async () => {
        if (other.exitCode !== null) {
            throw new Error(`xmessage ended with status ${other.exitCode}`);
        }
        return (await windows_titled(OTHER_TITLE, { only_visible: true }))[0];
    });
}

test('the quick window hides when another window takes the focus', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    const other = await start_other_window(t);

    const show_quick_window = async () => {
        await press_keys('ctrl+alt+space');
        return wait_for(
            'the quick window to be shown with the keyboard focus',
            async () => {
                const quick = await visible_quick_window();
                return quick !== undefined && (await focused_window()) === quick ? quick : undefined;
            },
            { timeout_ms: 5000, app },
        );
    };
    const quick_hidden = async () => (await visible_quick_window()) === undefined;

    await t.test('another program\'s window takes the focus: the quick window hides', async () => {
        await show_quick_window();
        await focus_window(other);
        await wait_for('the quick window to be hidden', quick_hidden, { timeout_ms: 5000, app });
        assert.equal(await focused_window(), other, 'the other window keeps the focus');
        assert.equal(await visible_main_window(), main, 'the main window stays shown');
        // Nothing brings it back by itself.
        await sleep(500);
        assert.ok(await quick_hidden(), 'the quick window stays hidden');
    });

    await t.test('the main window takes the focus: the quick window hides as well', async () => {
        await show_quick_window();
        await focus_window(main);
        await wait_for('the quick window to be hidden', quick_hidden, { timeout_ms: 5000, app });
        assert.equal(await visible_main_window(), main);
    });

    await t.test('the main window losing the focus stays shown', async () => {
        await focus_window(main);
        await focus_window(other);
        await sleep(500);
        assert.equal(await visible_main_window(), main);
        assert.ok(app.running(), app.describe());
    });
});
