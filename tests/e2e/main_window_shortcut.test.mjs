// Ctrl+Shift+O toggles the main window: a hidden window, or one shown without the keyboard focus, is
// shown with the focus; the shown and focused window is hidden. The sandbox has no window manager, so the
// focus is whatever the program asks the X server for; the test reads it back from the server.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    focused_window,
    ENGLISH,
    launch,
    press_keys,
    sleep,
    visible_main_window,
    wait_for,
    wait_for_request,
} from './support/harness.mjs';

test('Ctrl+Shift+O shows the hidden main window and hides the focused one', async (t) => {
    const app = launch(t, ['--hidden'], 'kestmor', ENGLISH);
    await wait_for_request('/chat', app);
    assert.equal(await visible_main_window(), undefined, 'started hidden');

    // The main window's id is known once it is shown (GTK's hidden leader window carries the same title).
    let window;
    const hidden = async () => (await visible_main_window()) === undefined;
    const shown_and_focused = async () => {
        const shown = await visible_main_window();
        if (shown === undefined || (window !== undefined && shown !== window)) {
            return undefined;
        }
        return (await focused_window()) === shown ? shown : undefined;
    };

    await t.test('hidden: the shortcut shows it, focused', async () => {
        await press_keys('ctrl+shift+o');
        window = await wait_for('the main window to be shown with the keyboard focus', shown_and_focused, {
            timeout_ms: 5000,
            app,
        });
    });

    await t.test('shown and focused: the shortcut hides it', async () => {
        await press_keys('ctrl+shift+o');
        await wait_for('the main window to be hidden', hidden, { timeout_ms: 5000, app });
        await sleep(500);
        assert.ok(await hidden(), 'one press hides it once');
        assert.ok(app.running(), app.describe());
    });

    await t.test('pressed again, it comes back focused', async () => {
        await press_keys('ctrl+shift+o');
        await wait_for('the main window to be shown with the keyboard focus', shown_and_focused, {
            timeout_ms: 5000,
            app,
        });
    });

    await t.test('shown but not focused: the shortcut brings it forward instead of hiding it', async () => {
        // The quick window takes the focus when it is shown.
        await press_keys('ctrl+alt+space');
        await wait_for('the focus to move to the quick window', async () => {
            const focused = await focused_window();
            return focused !== undefined && focused !== window;
        }, { timeout_ms: 5000, app });
        assert.equal(await visible_main_window(), window, 'the main window is still shown');
        await press_keys('ctrl+shift+o');
        await wait_for('the main window to take the keyboard focus', shown_and_focused, {
            timeout_ms: 5000,
            app,
        });
    });
});
