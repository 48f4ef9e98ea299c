// The grant check in the real program: a page may call only the commands granted to its window, and a
// refused call fails with "Command <name> not allowed by ACL" before any of the program's code runs. The
// service's chat page calls through the stand-in; the quick page, whose own script never calls a command
// outside its grants, is driven through WebKit's remote inspector.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ENGLISH, launch, visible_main_window, wait_for, wait_for_request } from './support/harness.mjs';
import { inspect_page, inspector_environment, is_quick_page } from './support/inspector.mjs';
import { outcome, page_command, wait_for_report } from './support/stand_in.mjs';

const refused = (command) => ({ ok: false, error: `Command ${command} not allowed by ACL` });

// Granted commands answer; the rest are refused by name.
const SERVICE_PAGE_CASES = [
    { command: 'desktop_info', args: {}, granted: true },
    { command: 'computer_state', args: {} },
    { command: 'quick_submit', args: { text: 'from the wrong window' } },
    { command: 'quick_info', args: {} },
    { command: 'quick_take_image', args: {} },
];
const QUICK_PAGE_CASES = [
    { command: 'quick_info', args: {}, granted: true },
    { command: 'computer_state', args: {} },
    { command: 'quick_take_image', args: {} },
    { command: 'desktop_take_pending', args: {} },
    { command: 'desktop_notify', args: { title: 'from the quick page', body: '' } },
];

function check(result, { command, granted }) {
    if (granted) {
        assert.equal(result.ok, true, `${command} is granted: ${JSON.stringify(result)}`);
    } else {
        assert.deepEqual(outcome(result), refused(command), `${command} is refused`);
    }
}

test('each page may call only the commands granted to its window', async (t) => {
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    await wait_for('a visible main window', visible_main_window, { app });
    await wait_for_report('the chat page to load its script', (report) => report.kind === 'pending', { app });

    await t.test('the service page in the main window', async () => {
        for (const entry of SERVICE_PAGE_CASES) {
            check(await page_command(entry.command, entry.args, { app }), entry);
        }
        // The refused quick_submit stored nothing: no question is pending.
        const pending = await page_command('desktop_take_pending', {}, { app });
        assert.deepEqual(outcome(pending), { ok: true, value: null });
    });

    await t.test('the quick page in the quick window', async () => {
        const quick_page = await inspect_page(t, 'the quick page', is_quick_page, { app });
        const call = (command, args) => {
            const [name, values] = [JSON.stringify(command), JSON.stringify(args)];
            return quick_page.settle(`window.__kestmorIpc.invoke(${name}, ${values})`);
        };
        for (const entry of QUICK_PAGE_CASES) {
            check(await call(entry.command, entry.args), entry);
        }
        const info = await call('quick_info', {});
        assert.deepEqual(info.value, { capture: true, shortcut: 'Ctrl+Alt+Space', german: false });
    });
});
