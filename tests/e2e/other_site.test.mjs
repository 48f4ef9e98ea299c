// An https page of another site may load in the main window (a sign-in page, say), but the grant check
// refuses it every command: the grants cover the service's pages only.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launch, visible_main_window, wait_for, wait_for_request } from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';
import { wait_for_report } from './support/stand_in.mjs';

const ORIGIN = process.env.KESTMOR_SERVICE_ORIGIN;
const OTHER_ORIGIN = process.env.KESTMOR_OTHER_ORIGIN;
const OTHER_PAGE = `${OTHER_ORIGIN}/chat/elsewhere`;

test('a page of another site loads in the main window but is refused every command', async (t) => {
    const app = launch(t, [], 'kestmor', inspector_environment());
    await wait_for_request('/chat', app);
    await wait_for('a visible main window', visible_main_window, { app });
    const page = await inspect_page(t, 'the chat page', (url) => url === `${ORIGIN}/chat`, { app });

    await page.run(`location.href = '${OTHER_PAGE}'`);
    // The inspector lets one client attach to a page at a time.
    page.close();
    await wait_for_request('/chat/elsewhere', app);
    // The stand-in's page asks for a pending question as soon as it loads, as the service's page does.
    const first = await wait_for_report(
        'the other site to report its first command',
        (report) => report.page === '/chat/elsewhere' && report.kind === 'pending',
        { app },
    );
    assert.deepEqual(
        { ok: first.ok, error: first.error },
        { ok: false, error: 'Command desktop_take_pending not allowed by ACL' },
    );

    const other = await inspect_page(t, 'the other site', (url) => url === OTHER_PAGE, { app });
    for (const command of ['desktop_info', 'desktop_notify', 'desktop_update', 'quick_info', 'computer_state']) {
        const result = await other.settle(`window.__kestmorIpc.invoke('${command}', {})`);
        assert.deepEqual(result, { ok: false, error: `Command ${command} not allowed by ACL` }, command);
    }
});
