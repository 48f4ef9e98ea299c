// A Wayland session whose desktop offers no global shortcuts: the program says so once, with the desktop
// shortcut the user can bind instead, and runs on.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ENGLISH, launch, wait_for } from './support/harness.mjs';
import { visible_wayland_main_window } from './support/wayland.mjs';

const NOT_GLOBAL = /^kestmor: the quick-ask shortcut Ctrl\+Alt\+Space is not global in this session \(.+\); to open quick ask from anywhere, bind the command `kestmor kestmor:\/\/ask` to keys in the desktop's keyboard settings$/;

test('without global shortcuts the program says so in one line and runs on', async (t) => {
    const app = launch(t, [], 'kestmor', ENGLISH);
    await wait_for('a visible main window', visible_wayland_main_window, { app });
    const lines = await wait_for(
        'the line about the quick-ask shortcut',
        () => {
            const found = app.output().split('\n').filter((line) => line.includes('not global'));
            return found.length > 0 ? found : undefined;
        },
        { app },
    );
    assert.equal(lines.length, 1, app.describe());
    assert.match(lines[0], NOT_GLOBAL);
    assert.doesNotMatch(app.output(), /shortcut not registered/, app.describe());
    assert.ok(app.running(), app.describe());
});
