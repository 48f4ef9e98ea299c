// Agents that misbehave do not hold up the program: sends to an agent that never reads its input answer at
// once while the main loop goes on answering the page and another folder's agent goes on relaying; an agent
// killed from outside gives its exit event; and Quit leaves no agent process behind.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
    assert_ends_with_status,
    ENGLISH,
    focus_window,
    focused_window,
    launch,
    press_keys,
    wait_for,
    wait_for_request,
} from './support/harness.mjs';
import { inspector_environment } from './support/inspector.mjs';
import {
    agent_processes,
    events_of,
    invoke,
    make_project_folder,
    open_computer_page,
    write_saved_folders,
} from './support/computer_agents.mjs';

const SENDS = 10;
const SEND_BYTES = 1_000_000;
const FLOOD = 2000;

test('stuck and killed agents hold up neither the program nor the other agents', async (t) => {
    const stuck = make_project_folder('stuck');
    writeFileSync(join(stuck, '.standin-deaf'), '');
    const working = make_project_folder('working');
    write_saved_folders([stuck, working]);
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    const { page, main } = await open_computer_page(t, app);
    const ready = async (folder) => (await events_of(page, folder)).some((event) => event.type === 'ready');
    for (const folder of [stuck, working]) {
        assert.deepEqual(await invoke(page, 'computer_start', { folder }), { ok: true, value: true });
        await wait_for(`the agent in ${folder} to say it is ready`, () => ready(folder), { app });
    }

    await t.test('sends to an agent that never reads answer at once, and the main loop keeps answering', async () => {
        // The page asks for the state every 10 ms and keeps the longest round trip; the sends go out meanwhile.
        await page.run(`window.__beat = { stop: false, longest: 0, count: 0 };
            (async () => {
                while (!window.__beat.stop) {
                    const start = performance.now();
                    await window.__kestmorIpc.invoke('computer_state');
                    window.__beat.longest = Math.max(window.__beat.longest, performance.now() - start);
                    window.__beat.count += 1;
                    await new Promise((resolve) => setTimeout(resolve, 10));
                }
            })();`);
        const sends = await page.settle(`(async () => {
            const text = 'x'.repeat(${SEND_BYTES});
            const answers = [];
            for (let index = 0; index < ${SENDS}; ++index) {
                const start = performance.now();
                const value = await window.__kestmorIpc.invoke('computer_send',
                    { folder: ${JSON.stringify(stuck)}, msg: { type: 'prompt', text, images: [] } });
                answers.push({ value, ms: performance.now() - start });
            }
            return answers;
        })()`);
        assert.ok(sends.ok, sends.error);
        assert.deepEqual(
            sends.value.map((send) => send.value),
            Array(SENDS).fill(null),
        );

        // The other agent relays a burst of events while the stuck one still holds its 10 MB.
        const flood = { type: 'prompt', text: `/flood ${FLOOD}`, images: [] };
        assert.deepEqual(await invoke(page, 'computer_send', { folder: working, msg: flood }), {
            ok: true,
            value: null,
        });
        await wait_for(
            'the working agent to finish its burst',
            async () => (await events_of(page, working)).some((event) => event.type === 'flood.done'),
            { app },
        );
        const ticks = (await events_of(page, working)).filter((event) => event.type === 'tick');
        assert.deepEqual(
            ticks.map((event) => event.n),
            Array.from({ length: FLOOD }, (_, index) => index + 1),
        );

        const beat = (await page.settle('(() => { window.__beat.stop = true; return window.__beat; })()')).value;
        assert.ok(beat.count > 0, 'the page got answers while the sends went out');
        const slowest_send = Math.max(...sends.value.map((send) => send.ms));
        t.diagnostic(
            `longest main-loop round trip ${beat.longest.toFixed(1)} ms over ${beat.count} calls; ` +
                `slowest send ${slowest_send.toFixed(1)} ms`,
        );
    });

    await t.test('an agent killed from outside gives its exit event with no status', async () => {
        const [pid] = agent_processes().get(stuck) ?? [];
        assert.ok(pid, 'the stuck agent runs');
        process.kill(pid, 'SIGKILL');
        const exit = await wait_for(
            'the exit event of the killed agent',
            async () => (await events_of(page, stuck)).find((event) => event.type === 'exit'),
            { app },
        );
        assert.equal(exit.code, null);
        assert.equal((await invoke(page, 'computer_state')).value.folders[0].running, false);
    });

    await t.test('Quit leaves no agent process behind', async () => {
        assert.ok(agent_processes().has(working), 'the working agent runs before Quit');
        await focus_window(main);
        assert.equal(await focused_window(), main);
        await press_keys('ctrl+q');
        await assert_ends_with_status(app, 0, 'Ctrl+Q');
        assert.deepEqual([...agent_processes().keys()], []);
    });
});
