// Start at login survives an update: the entry that an earlier version wrote names its own version's folder,
// which the update removes. At start the program rewrites it to name the install's own command, which goes
// through `current`; after the update to 0.5.2 the entry still names a program that exists, starting it runs
// 0.5.2, and the tray's check mark stays on.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { service_requests, wait_for } from './support/harness.mjs';
import { queue_page_command } from './support/stand_in.mjs';
import { autostart_entry_path, CHECKED, mark_is, start_watcher } from './support/tray_host.mjs';
import { install_program, launch_until_release_heard, publish_release, TEST_KEY } from './support/updates.mjs';

const exec_file = promisify(execFile);
const chat_requests = () => service_requests().filter((r) => r.method === 'GET' && r.target === '/chat').length;
const entry_command = () => /^Exec=(\S+) --hidden$/m.exec(readFileSync(autostart_entry_path(), 'utf8'))?.[1];

test('the start-at-login entry names a program that exists after an update, and it runs the new version', async (t) => {
    const installed = await install_program(t);
    await publish_release('0.5.2', 'kestmor-0.5.2.tar.gz', TEST_KEY);
    // As 0.5.1 wrote the entry before entries named the install's command.
    const version_folder = join(installed.root, 'versions', '0.5.1', 'bin', 'kestmor');
    mkdirSync(dirname(autostart_entry_path()), { recursive: true });
    writeFileSync(
        autostart_entry_path(),
        `[Desktop Entry]\nType=Application\nName=Kestmor\nExec=${version_folder} --hidden\nTerminal=false\n`,
    );
    await start_watcher(t);

    const { app } = await launch_until_release_heard(t, installed, '0.5.2');
    assert.equal(entry_command(), installed.command, 'rewritten at start to the install\'s command');
    await wait_for('the start-at-login mark', mark_is(CHECKED), { app });

    const chats_before = chat_requests();
    await queue_page_command('desktop_update');
    await wait_for('the restarted program to ask for the chat', () => chat_requests() > chats_before, {
        app,
        timeout_ms: 60000,
    });
    assert.equal(installed.current(), 'versions/0.5.2');
    await wait_for('the old version to be removed', () => installed.versions().join() === '0.5.2', { app });

    const command = entry_command();
    assert.equal(command, installed.command);
    assert.ok(existsSync(command), `${command} exists`);
    const { stdout } = await exec_file(command, ['--version']);
    assert.equal(stdout, 'Kestmor 0.5.2\n');
    await wait_for('the start-at-login mark after the update', mark_is(CHECKED), { app, timeout_ms: 30000 });
    assert.doesNotMatch(app.output(), /update failed/);
});
