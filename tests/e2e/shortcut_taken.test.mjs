// A quick-ask shortcut that another program already holds: the program says so once on standard error and
// once in a notification, and runs on. The other program here is a window manager configured to bind the
// same keys, as a user's desktop may.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { environment, launch, wait_for, wait_for_request } from './support/harness.mjs';
import { watch_notifications } from './support/notification_bus.mjs';

const OPENBOX_CONFIG = `<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <keybind key="C-A-space"><action name="ShowMenu"><menu>client-menu</menu></action></keybind>
  </keyboard>
</openbox_config>
`;

// Starts openbox with only that binding and waits until it manages the screen, by which time its grabs
// are in place.
async function start_window_manager_holding_the_keys(t) {
    const config = join(environment().dir, 'openbox-rc.xml');
    writeFileSync(config, OPENBOX_CONFIG);
    let log = '';
    const openbox = spawn('openbox', ['--sm-disable', '--config-file', config], { stdio: ['ignore', 'pipe', 'pipe'] });
    openbox.stdout.on('data', (chunk) => (log += chunk));
    openbox.stderr.on('data', (chunk) => (log += chunk));
    t.after(() => openbox.kill('SIGTERM'));
    await wait_for('openbox to manage the screen', () => {
        if (openbox.exitCode !== null) {
            throw new Error(`openbox ended: ${log}`);
        }
        const probe = spawn('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { stdio: ['ignore', 'pipe', 'ignore'] });
        return new Promise((resolve) => {
            let out = '';
            probe.stdout.on('data', (chunk) => (out += chunk));
            probe.on('close', () => resolve(out.includes('window id')));
        });
    });
}

test('a quick-ask shortcut held by another program is reported once, on standard error and in a notification', async (t) => {
    await start_window_manager_holding_the_keys(t);
    const bus = await watch_notifications(t);
    const app = launch(t);
    await wait_for_request('/chat', app);

    const line = 'kestmor: shortcut not registered: Ctrl+Alt+Space';
    await wait_for('the refused shortcut on standard error', () => app.output().includes(line), { app });
    const calls = await wait_for('a notification that names the keys', () => {
        const seen = bus.notify_calls().filter((call) => call.body.includes('Ctrl+Alt+Space'));
        return seen.length > 0 ? seen : undefined;
    }, { app });
    assert.equal(calls.length, 1, JSON.stringify(calls));
    assert.match(calls[0].body, /Another program holds these keys/);
    assert.ok(!calls[0].body.includes('Ctrl+Shift+O'), 'the main window shortcut still works');
    assert.equal(app.output().split(line).length - 1, 1, app.describe());
    assert.ok(app.running(), app.describe());
});
