// A stop, a removal and the end of the program win over a start that waits for the user's login shell: the
// start answers that it was stopped, no agent runs and the shell is killed with what it started; and
// SIGTERM during a start ends the program at once, leaving no process of the start behind.
import assert from 'node:assert/strict';
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
    assert_ends_with_status,
    ENGLISH,
    environment,
    launch,
    wait_for,
    wait_for_request,
} from './support/harness.mjs';
import { inspector_environment } from './support/inspector.mjs';
import {
    agent_processes,
    invoke,
    make_project_folder,
    open_computer_page,
    process_alive,
    read_lines,
    write_saved_folders,
} from './support/computer_agents.mjs';

// A login shell that writes its id and that of a process it starts, then hangs for far longer than its time
// limit, as one that loads a slow version manager may: only a kill ends it in time.
function hanging_login_shell() {
    const dir = environment().dir;
    const ids = join(dir, 'login-shell-ids');
    const shell = join(dir, 'hanging-login-shell');
    writeFileSync(shell, `#!/bin/sh\necho $$ >> '${ids}'\nsleep 300 &\necho $! >> '${ids}'\nwait\n`);
    chmodSync(shell, 0o755);
    return { shell, ids: () => read_lines(ids).map(Number) };
}

test('a stop, a removal or the end of the program wins over a start under way', async (t) => {
    const { shell, ids } = hanging_login_shell();
    const stopped = make_project_folder('stopped');
    const removed = make_project_folder('removed');
    const last = make_project_folder('last');
    write_saved_folders([stopped, removed, last]);
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment(), SHELL: shell });
    await wait_for_request('/chat', app);
    const { page } = await open_computer_page(t, app);

    // Asks for a start without waiting for its answer, and waits until its login shell and the process that
    // the shell started both run; answers the start's answer to come and the two ids.
    const start_in_shell = async (folder) => {
        const known = ids().length;
        const answer = invoke(page, 'computer_start', { folder });
        const helpers = await wait_for('the login shell and its process', () => {
            const written = ids().slice(known);
            return written.length === 2 && written;
        }, { app });
        return { answer, helpers };
    };
    const no_agent_ever = (folder) => assert.equal(agent_processes().get(folder), undefined);

    for (const [name, folder, command] of [
        ['Stop', stopped, 'computer_stop'],
        ['Remove', removed, 'computer_remove_folder'],
    ]) {
        await t.test(`${name} during the login shell: the start answers stopped and no agent runs`, async () => {
            const { answer, helpers } = await start_in_shell(folder);
            assert.deepEqual(await invoke(page, command, { folder }), { ok: true, value: null });
            assert.deepEqual(await answer, { ok: false, error: 'The start was stopped.' });
            no_agent_ever(folder);
            await wait_for('the login shell and its process to be gone', () => !helpers.some(process_alive), { app });
            const { folders } = (await invoke(page, 'computer_state')).value;
            const entry = folders.find((listed) => listed.path === folder);
            if (command === 'computer_remove_folder') {
                assert.equal(entry, undefined);
            } else {
                assert.deepEqual(entry, { path: folder, running: false, busy: false, waiting: false });
            }
        });
    }

    await t.test('SIGTERM during a start ends the program at once and leaves no process', async () => {
        const { helpers } = await start_in_shell(last);
        app.child.kill('SIGTERM');
        await assert_ends_with_status(app, 0, 'SIGTERM');
        await wait_for('the login shell and its process to be gone', () => !helpers.some(process_alive));
        no_agent_ever(last);
    });
});
