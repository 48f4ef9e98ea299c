// The quick-ask shortcut in a Wayland session whose desktop portal offers global shortcuts (a stand-in one
// here: Debian's portal has none): the program binds its shortcuts there with their keys and what they do,
// a press of the quick-ask one toggles the quick window, and a portal that restarts gets them bound again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ENGLISH, launch, screenshot, wait_for } from './support/harness.mjs';
import { start_shortcuts_portal } from './support/portal_shortcuts.mjs';
import {
    visible_wayland_main_window,
    visible_wayland_quick_window,
    wayland_outputs,
} from './support/wayland.mjs';

const QUICK_ASK = { id: 'Ctrl+Alt+Space', trigger: 'CTRL+ALT+space', description: 'Quick ask' };
const MAIN_WINDOW = { id: 'Ctrl+Shift+O', trigger: 'CTRL+SHIFT+o', description: 'Open Kestmor' };

// The shortcuts bound in the portal's newest session, once it has bound both.
async function both_bound(portal, app, sessions_before = 0) {
    return wait_for(
        'the portal to bind both shortcuts in a new session',
        () => {
            const sessions = portal.sessions();
            if (sessions.length <= sessions_before) {
                return undefined;
            }
            const newest = sessions.at(-1);
            const bound = portal.binds().filter((bind) => bind.session === newest);
            return bound.length === 2 ? bound.map(({ id, trigger, description }) => ({ id, trigger, description })) : undefined;
        },
        { app },
    );
}

async function press_toggles_quick_window(portal, app, shot_name) {
    await portal.press(QUICK_ASK.id);
    const quick = await wait_for('the quick window to be shown', visible_wayland_quick_window, { app });
    if (shot_name) {
        await screenshot(shot_name);
    }
    await portal.press(QUICK_ASK.id);
    await wait_for('the quick window to be hidden', async () => !(await visible_wayland_quick_window()), { app });
    return quick;
}

test('the quick-ask shortcut through the desktop portal', async (t) => {
    const portal = await start_shortcuts_portal(t);
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for('a visible main window', visible_wayland_main_window, { app });

    await t.test('both shortcuts are bound with their keys as the preferred trigger', async () => {
        assert.deepEqual(await both_bound(portal, app), [MAIN_WINDOW, QUICK_ASK]);
    });

    await t.test('a press shows the quick window, the next one hides it', async () => {
        const quick = await press_toggles_quick_window(portal, app, 'wayland-quick-window-from-shortcut');
        assert.equal(quick.width, 680);
        // Centred on the output, which has no panel here, so its work area is all of it.
        const [output] = await wayland_outputs();
        const centre = (offset, size, inner) => offset + Math.trunc((size - inner) / 2);
        assert.ok(Math.abs(quick.x - centre(output.x, output.width, quick.width)) <= 1, JSON.stringify(quick));
        assert.ok(Math.abs(quick.y - centre(output.y, output.height, quick.height)) <= 1, JSON.stringify(quick));
        // Bound once: on a desktop that asks the user to confirm, each binding is a dialog.
        assert.equal(portal.sessions().length, 1, portal.sessions().join(', '));
    });

    await t.test('a restarted portal gets them bound again, and its presses count', async () => {
        await portal.stop();
        const restarted = await start_shortcuts_portal(t, 'portal-shortcuts-restarted');
        assert.deepEqual(await both_bound(restarted, app), [MAIN_WINDOW, QUICK_ASK]);
        await press_toggles_quick_window(restarted, app);
    });

    assert.ok(app.running(), app.describe());
    assert.doesNotMatch(app.output(), /not global in this session/, app.describe());
});
