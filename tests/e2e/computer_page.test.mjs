// The Computer page with the real program and the stand-in agent, driven as a user drives it: the tray item
// opens the window with the saved folder listed; opening the folder starts its agent; what is typed into the
// composer reaches the agent as one JSON line; the agent's streamed answer, an approval and a question show
// as a conversation, and the card's answers reach the agent; the window closed and opened again by its keys
// shows the same conversation, and a page loaded anew rebuilds it from the folder's log.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
    focus_window,
    give_keyboard,
    press_keys,
    request_close,
    screenshot,
    type_text,
    visible_main_window,
    wait_for,
    windows_titled,
} from './support/harness.mjs';
import { inspect_page } from './support/inspector.mjs';
import { agent_processes, launch_with_saved_folder, read_lines } from './support/computer_agents.mjs';
import { click_menu_entry, start_watcher } from './support/tray_host.mjs';

const COMPUTER_WINDOW_TITLE = 'Kestmor Computer';
const is_computer_page = (url) => url === 'app://localhost/computer.html';
// A busy machine runs the agent, the relay and the page's drawing slower than a user would notice.
const AGENT_TIMEOUT_MS = 20000;

async function visible_computer_window() {
    return (await windows_titled(COMPUTER_WINDOW_TITLE, { only_visible: true }))[0];
}

// What the feed shows, one entry an element: its kind and its text.
const FEED_SNAPSHOT = `[...document.getElementById('items').children].map(
    (element) => [element.className, element.textContent])`;

test('the Computer page holds a conversation with the agent', async (t) => {
    const { folder, agent_log, app } = await launch_with_saved_folder(t, 'project');
    const main = await wait_for('a visible main window', visible_main_window, { app });
    const watcher = await start_watcher(t);
    await wait_for('the tray item to register', () => watcher.registrations()[0], { app });

    let window;
    let page;
    // Evaluates an expression in the page and answers its value.
    const dom = async (expression) => {
        const answer = await page.settle(expression);
        assert.ok(answer.ok, answer.error);
        return answer.value;
    };
    // Connects to the page once it has its hooks; after a reload, to the new document, not the one it replaces.
    const connect = async () => {
        page = await inspect_page(t, 'the Computer page', is_computer_page, { app });
        const ready = "typeof window.__kmrShots === 'function' && !window.__e2eReplaced";
        await wait_for(
            'the Computer page to define its hooks',
            async () => (await page.settle(ready, { timeout_ms: 5000 })).value === true,
            { timeout_ms: AGENT_TIMEOUT_MS, app },
        );
    };
    const reload = async () => {
        await page.run('window.__e2eReplaced = true; location.reload()');
        await page.close();
        await connect();
    };
    // Types into the composer with the keyboard, as the user does, and sends with Enter.
    const type_and_send = async (text) => {
        await give_keyboard('the Computer window', window, { app });
        await page.run("document.getElementById('q').focus()");
        await type_text(text);
        await press_keys('Return');
    };
    const agent_read = (line) =>
        wait_for(`the agent to read ${line}`, () => read_lines(agent_log).includes(line), {
            timeout_ms: AGENT_TIMEOUT_MS,
            app,
        });

    await t.test('the tray item opens the window, which lists the saved folder', async () => {
        await click_menu_entry('Computer (beta)');
        window = await wait_for('the Computer window to be shown', visible_computer_window, { app });
        await connect();
        const row = await wait_for('the folder row', () =>
            dom(`(() => {
                const row = document.querySelector('#folders .row');
                return row && { name: row.querySelector('.name').textContent, title: row.title };
            })()`),
        );
        assert.deepEqual(row, { name: 'project', title: folder });
        assert.equal(await dom("document.getElementById('emptyH').textContent"), 'Work with folders on your computer');
    });

    await t.test('opening the folder starts its agent and shows the conversation', async () => {
        await page.run("document.querySelector('#folders .row').click()");
        await wait_for('the agent process', () => agent_processes().get(folder)?.[0], { app });
        await wait_for(
            'the conversation area',
            () => dom("!document.getElementById('chat').hidden && !document.getElementById('head').hidden"),
            { timeout_ms: AGENT_TIMEOUT_MS, app },
        );
        assert.equal(await dom("document.getElementById('fname').textContent"), 'project');
        assert.equal(await dom("document.querySelector('#folders .row.on .name').textContent"), 'project');
    });

    await t.test('a typed prompt and Enter reach the agent as one JSON line, and the field empties', async () => {
        await type_and_send('hello agent');
        await agent_read('{"text":"hello agent","type":"prompt"}');
        assert.equal(await dom("document.getElementById('q').value"), '');
    });

    await t.test('"!" turns the composer into a terminal for one command', async () => {
        await type_and_send('!git status');
        await agent_read('{"command":"git status","type":"shell"}');
        assert.equal(await dom("document.getElementById('box').classList.contains('shell')"), false);
    });

    await t.test("the agent's streamed answer shows as one message", async () => {
        await type_and_send('/answer Hello from the agent');
        await wait_for(
            'the answer in the feed',
            async () => (await dom("document.querySelector('#items .msg.bot')?.textContent ?? ''")).includes(
                'Hello from the agent',
            ),
            { timeout_ms: AGENT_TIMEOUT_MS, app },
        );
        assert.equal(await dom("document.querySelectorAll('#items .msg.bot').length"), 1);
        // The reasoning is drawn in the next frame, which may come after the answer's own.
        await wait_for(
            'the reasoning above the answer',
            async () => (await dom("document.querySelector('#items .think').textContent")) === 'Thinking it over.',
            { app },
        );
        await wait_for('the turn to end', async () => await dom("document.getElementById('stop').hidden"), { app });
    });

    await t.test('an approval answered with Yes reaches the agent, and the card is finished', async () => {
        await type_and_send('/confirm Run make?');
        await wait_for('the approval card', () => dom("document.querySelector('#items .card') !== null"), {
            timeout_ms: AGENT_TIMEOUT_MS,
            app,
        });
        // A card that arrives while the user has just typed leaves the keyboard in the composer; Shift+Tab
        // reaches its Yes, and Return then answers the card as a click on it does.
        // Each press is let move the focus before the next, so that none overshoots Yes on a busy machine.
        const yes_focused = () => dom("document.activeElement.textContent === 'Yes'");
        for (let presses = 0; presses < 8 && !(await yes_focused()); ++presses) {
            await page.run('window.__e2eFocused = document.activeElement');
            await press_keys('shift+Tab');
            await wait_for('Shift+Tab to move the focus', () => dom('document.activeElement !== window.__e2eFocused'), {
                app,
            });
        }
        assert.ok(await yes_focused(), 'Shift+Tab reaches Yes');
        await press_keys('Return');
        await agent_read('{"decision":"yes","feedback":"","id":"approval-1","type":"approval"}');
        await wait_for('the card to be finished', () => dom("document.querySelector('#items .card.done') !== null"), {
            app,
        });
        assert.equal(await dom("document.querySelector('#items .card').querySelectorAll('button').length"), 0);
    });

    await t.test('a question answered through an option reaches the agent', async () => {
        await type_and_send('/choose Which colour?|Red|Blue');
        await wait_for('the question card', () => dom("document.querySelectorAll('#items .card').length === 2"), {
            timeout_ms: AGENT_TIMEOUT_MS,
            app,
        });
        await page.run(`[...document.querySelectorAll('#items .card:not(.done) button')]
            .find((button) => button.textContent === 'Blue').click()`);
        await agent_read('{"id":"ask-2","text":"Blue","type":"answer"}');
        await wait_for('both cards to be finished', () => dom("document.querySelectorAll('#items .card.done').length === 2"), {
            app,
        });
    });

    let conversation;
    await t.test('a screenshot of the conversation', async () => {
        conversation = await dom(FEED_SNAPSHOT);
        const shot = await screenshot('computer-conversation');
        // Kept for a person to look at, also when the case passes.
        const artifacts = process.env.KESTMOR_E2E_ARTIFACTS;
        if (artifacts) {
            mkdirSync(artifacts, { recursive: true });
            copyFileSync(shot.path, join(artifacts, 'computer-conversation.png'));
        }
        assert.ok(conversation.length >= 5, JSON.stringify(conversation));
    });

    await t.test('closed and opened again by its keys, the window shows the same conversation', async () => {
        await request_close(window);
        await wait_for('the Computer window to be hidden', async () => (await visible_computer_window()) === undefined, {
            app,
        });
        await focus_window(main);
        await press_keys('ctrl+shift+k');
        assert.equal(await wait_for('the Computer window to come back', visible_computer_window, { app }), window);
        assert.deepEqual(await dom(FEED_SNAPSHOT), conversation);
    });

    await t.test("a page loaded anew replays the folder's log to the same conversation", async () => {
        await reload();
        await wait_for(
            'the replayed conversation',
            async () => (await dom("document.querySelectorAll('#items .card.done').length")) === 2,
            { timeout_ms: AGENT_TIMEOUT_MS, app },
        );
        // A card's note of the choice is written only where the choice was made.
        const choice_notes = ['Allowed.', 'Declined.'];
        const without_choice_notes = (feed) =>
            feed.filter(([kind, text]) => !(kind === 'note' && choice_notes.includes(text)));
        assert.deepEqual(await dom(FEED_SNAPSHOT), without_choice_notes(conversation));
        assert.equal(agent_processes().get(folder)?.length, 1, 'the same agent runs on');
    });

    await t.test('a page loaded anew while an answer streams goes on receiving events', async () => {
        // The host hands the page one script at a time and waits for it to run; a reload in the middle of one
        // must not leave the host waiting for good.
        await type_and_send('/stream 4000 80000');
        await wait_for(
            'the streamed answer to begin',
            async () => (await dom("document.getElementById('stop').hidden")) === false,
            { timeout_ms: AGENT_TIMEOUT_MS, app },
        );
        await reload();
        await wait_for('the streamed turn to end', async () => await dom("document.getElementById('stop').hidden"), {
            timeout_ms: AGENT_TIMEOUT_MS,
            app,
        });
        await type_and_send('/answer Still listening');
        await wait_for(
            'the next answer in the feed',
            async () =>
                (await dom("[...document.querySelectorAll('#items .msg.bot')].at(-1)?.textContent ?? ''")).includes(
                    'Still listening',
                ),
            { timeout_ms: AGENT_TIMEOUT_MS, app },
        );
    });
});
