// What an agent starts goes with it: an agent that leaves `sleep 300` in the background, holding its standard
// output and error open, is ended with its whole process group at Stop, at a restart and at Quit, and each
// time the program's two reader threads of that agent end. When the agent ends by itself, the page gets
// its exit event although the sleep still holds the output, and the sleep goes at the next Stop.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { assert_ends_with_status, focus_window, focused_window, press_keys, wait_for } from './support/harness.mjs';
import {
    agent_processes,
    events_of,
    group_members,
    invoke,
    launch_with_saved_folder,
    open_computer_page,
    reader_threads,
} from './support/computer_agents.mjs';

test("an agent's children go with it and do not hide its end", async (t) => {
    const { folder, app } = await launch_with_saved_folder(t, 'project');
    const { page, main } = await open_computer_page(t, app);
    const state = async () => (await invoke(page, 'computer_state', { folder })).value;

    // Starts (or restarts) the agent and has it leave a sleep in the background; answers both ids.
    const start_with_child = async (restart) => {
        const seen = (await events_of(page, folder)).length;
        const later = async (type) => (await events_of(page, folder)).slice(seen).find((event) => event.type === type);
        assert.deepEqual(await invoke(page, 'computer_start', { folder, restart }), { ok: true, value: true });
        await wait_for('the agent to say it is ready', () => later('ready'), { app });
        const msg = { type: 'prompt', text: '/background 300', images: [] };
        assert.deepEqual(await invoke(page, 'computer_send', { folder, msg }), { ok: true, value: null });
        const { pid: child } = await wait_for('the agent to start its child', () => later('background'), { app });
        const agent = await wait_for('one agent process', () => {
            const running = agent_processes().get(folder) ?? [];
            return running.length === 1 && running[0];
        });
        assert.deepEqual(group_members(agent).sort(), [agent, child].sort(), 'the child is in the agent’s group');
        await wait_for('the two reader threads of the agent', () => reader_threads(app.pid).length === 2, { app });
        return { agent, child };
    };

    await t.test('Stop ends the whole group and the readers', async () => {
        const { agent } = await start_with_child(false);
        assert.deepEqual(await invoke(page, 'computer_stop', { folder }), { ok: true, value: null });
        await wait_for('no process of the agent’s group', () => group_members(agent).length === 0, { app });
        await wait_for('the readers to end', () => reader_threads(app.pid).length === 0, { app });
        assert.equal((await state()).folders[0].running, false);
    });

    await t.test('the end of the agent reaches the page while its child holds the output', async () => {
        const { agent, child } = await start_with_child(false);
        const seen = (await events_of(page, folder)).length;
        const msg = { type: 'prompt', text: '/exit 3', images: [] };
        assert.deepEqual(await invoke(page, 'computer_send', { folder, msg }), { ok: true, value: null });
        const exit = await wait_for(
            'the exit event',
            async () => (await events_of(page, folder)).slice(seen).find((event) => event.type === 'exit'),
            { app },
        );
        assert.equal(exit.code, 3);
        assert.equal((await state()).folders[0].running, false);
        assert.deepEqual(await invoke(page, 'computer_send', { folder, msg: { type: 'noop' } }), {
            ok: false,
            error: 'not running',
        });
        await wait_for('the readers to end', () => reader_threads(app.pid).length === 0, { app });
        // The child runs on until the folder is stopped, and goes then.
        assert.deepEqual(group_members(agent), [child]);
        assert.deepEqual(await invoke(page, 'computer_stop', { folder }), { ok: true, value: null });
        await wait_for('no process of the agent’s group', () => group_members(agent).length === 0, { app });
    });

    let last;
    await t.test('a restart ends the old group and its readers', async () => {
        const first = await start_with_child(false);
        last = await start_with_child(true);
        await wait_for('no process of the old agent’s group', () => group_members(first.agent).length === 0, {
            app,
        });
        await wait_for('only the new agent’s readers', () => reader_threads(app.pid).length === 2, { app });
    });

    await t.test('Quit ends the whole group', async () => {
        assert.deepEqual(group_members(last.agent).sort(), [last.agent, last.child].sort());
        await focus_window(main);
        assert.equal(await focused_window(), main);
        await press_keys('ctrl+q');
        await assert_ends_with_status(app, 0, 'Ctrl+Q');
        await wait_for('no process of the agent’s group', () => group_members(last.agent).length === 0);
    });
});
