// Started at login: the autostart entry that "Start at login" wrote is there when the program starts hidden,
// and a panel that is already running when the program starts gets its tray item at once, with the entry
// checked; a click on the icon shows the main window, and choosing the entry removes the autostart entry.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { test } from 'node:test';

import { ENGLISH, environment, launch, visible_main_window, wait_for } from './support/harness.mjs';
import {
    autostart_entry_path,
    CHECKED,
    click_item,
    click_menu_entry,
    mark_is,
    START_AT_LOGIN,
    start_at_login_mark,
    start_watcher,
    told_mark_is,
    UNCHECKED,
} from './support/tray_host.mjs';

test('started at login with a watcher there: the item registers checked and shows the window', async (t) => {
    // What the desktop finds in the autostart folder after "Start at login", and starts at the next login.
    const binary = realpathSync(environment().binary);
    assert.doesNotMatch(binary, /["\\`$]/, 'a path that a desktop entry can quote as it is');
    mkdirSync(dirname(autostart_entry_path()), { recursive: true });
    writeFileSync(
        autostart_entry_path(),
        `[Desktop Entry]\nType=Application\nName=Kestmor\nExec="${binary}" --hidden\nTerminal=false\n`,
    );
    const watcher = await start_watcher(t);
    const app = launch(t, ['--hidden'], 'kestmor-at-login', ENGLISH);
    const registered = await wait_for(
        'the item to register with the running watcher',
        () => watcher.registrations()[0],
        { app },
    );
    assert.match(registered, /^org\.kde\.StatusNotifierItem-\d+-\d+\/StatusNotifierItem$/);
    assert.equal(await start_at_login_mark(), CHECKED, 'the menu shows the entry that is there');
    await click_item();
    await wait_for('the hidden main window to be shown by a click on the icon', visible_main_window, {
        timeout_ms: 5000,
        app,
    });
    await click_menu_entry(START_AT_LOGIN);
    const removed = () => !existsSync(autostart_entry_path());
    await wait_for('the autostart entry to be removed', removed, { timeout_ms: 5000, app });
    await wait_for('the check mark to be cleared', mark_is(UNCHECKED), { timeout_ms: 5000, app });
    await wait_for('the panel to be told of the cleared mark', await told_mark_is(watcher, UNCHECKED), {
        timeout_ms: 5000,
        app,
    });
});
