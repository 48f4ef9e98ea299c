// The Computer page drives an agent through the program's real commands, against the stand-in agent of the
// test build: the saved folder is listed, a start runs the agent in it, a message reaches it as one line
// with sorted keys, its events reach the page's hook in order, a restart begins a fresh log, stop and
// remove end the process, and a cancelled file pick answers no items.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { cancel_picker, wait_for } from './support/harness.mjs';
import {
    agent_processes,
    events_of,
    invoke,
    launch_with_saved_folder,
    open_computer_page,
    read_lines,
} from './support/computer_agents.mjs';

test('the Computer page runs an agent through the real commands', async (t) => {
    const { folder, agent_log, app } = await launch_with_saved_folder(t, 'project');
    const { page } = await open_computer_page(t, app);
    const state = async (of = null) => {
        const answer = await invoke(page, 'computer_state', { folder: of });
        assert.ok(answer.ok, answer.error);
        return answer.value;
    };
    const agents = () => agent_processes().get(folder) ?? [];

    await t.test('the state lists the saved folder, not running', async () => {
        const { folders, log } = await state(folder);
        assert.deepEqual(folders, [{ path: folder, running: false, busy: false, waiting: false }]);
        assert.deepEqual(log, []);
    });

    let first_agent;
    await t.test('a start runs the agent in the folder and the page hears it start', async () => {
        assert.deepEqual(await invoke(page, 'computer_start', { folder }), { ok: true, value: true });
        first_agent = await wait_for('the agent process', () => agents()[0], { app });
        await wait_for('the agent to say it is ready', async () =>
            (await events_of(page, folder)).some((event) => event.type === 'ready'),
        );
        assert.deepEqual(await invoke(page, 'computer_start', { folder }), { ok: true, value: false });
        assert.equal((await state()).folders[0].running, true);
    });

    await t.test('a message reaches the agent as one line with sorted keys, and its answer the hook', async () => {
        const msg = { type: 'prompt', text: '/echo hi', images: [] };
        assert.deepEqual(await invoke(page, 'computer_send', { folder, msg }), { ok: true, value: null });
        await wait_for('the agent to read the message', () => read_lines(agent_log).length > 0, { app });
        assert.deepEqual(read_lines(agent_log), ['{"images":[],"text":"/echo hi","type":"prompt"}']);
        await wait_for('the echo to reach the page', async () =>
            (await events_of(page, folder)).some((event) => event.type === 'echo'),
        );
        const answer = await page.settle('window.__events');
        assert.deepEqual(
            answer.value.map(([text]) => text),
            [
                JSON.stringify({ folder, type: 'started' }),
                JSON.stringify({ cwd: folder, desktop: '1', type: 'ready' }),
                JSON.stringify({ text: 'hi', type: 'echo' }),
            ],
        );
        // The page has no folder open, so another folder's events only redraw its list: the folder runs.
        const dot = "document.querySelector('#folders .row .dot')?.className";
        await wait_for('the page to show the folder running', async () => (await page.settle(dot)).value === 'dot running', {
            app,
        });
        assert.deepEqual(
            (await state(folder)).log.map((event) => event.type),
            ['started', 'ready', 'echo'],
        );
    });

    await t.test('a restart replaces the agent and begins a log of its own', async () => {
        assert.deepEqual(await invoke(page, 'computer_start', { folder, restart: true }), {
            ok: true,
            value: true,
        });
        const log = (await state(folder)).log;
        assert.deepEqual(log[0], { folder, type: 'started' });
        // The new agent may already have said it is ready; nothing of the old one remains.
        assert.deepEqual(
            log.slice(1).filter((event) => event.type !== 'ready'),
            [],
        );
        const now = await wait_for('one agent, the new one', () => {
            const running = agents();
            return running.length === 1 && running[0] !== first_agent && running[0];
        });
        assert.ok(now);
    });

    await t.test('a stop answers null and ends the process', async () => {
        assert.deepEqual(await invoke(page, 'computer_stop', { folder }), { ok: true, value: null });
        assert.deepEqual(agents(), [], 'the agent is gone once the stop answers');
        const { folders, log } = await state(folder);
        assert.equal(folders[0].running, false);
        assert.deepEqual(log, []);
        assert.deepEqual(await invoke(page, 'computer_send', { folder, msg: { type: 'noop' } }), {
            ok: false,
            error: 'not running',
        });
    });

    await t.test('a removal answers null, ends the process and drops the folder', async () => {
        assert.deepEqual(await invoke(page, 'computer_start', { folder }), { ok: true, value: true });
        await wait_for('the agent process', () => agents()[0], { app });
        assert.deepEqual(await invoke(page, 'computer_remove_folder', { folder }), { ok: true, value: null });
        assert.deepEqual(agents(), [], 'the agent is gone once the removal answers');
        assert.deepEqual((await state()).folders, []);
    });

    // As in computer_drops: with no window manager the test gives the picker the keyboard itself, and
    // presses Escape until it goes, since the dialog may take a moment to listen.
    await t.test('a cancelled file pick answers no items', async () => {
        const answer = await cancel_picker(() => invoke(page, 'computer_pick_files'), { app });
        assert.deepEqual(answer, { ok: true, value: [] });
    });
});
