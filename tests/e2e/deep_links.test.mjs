// Links of the program's scheme while it runs: each later launch hands its arguments to the running
// instance and ends; the running instance acts on the links in order (a route of the service in the main
// window, the quick window, the Computer window). The desktop itself reaches an installed program the same
// way, through the desktop entry that the program registers at its first start; a program that runs from a
// build tree registers nothing, so that no entry outlives the tree.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
    launch,
    second_launch,
    service_requests,
    sleep,
    visible_main_window,
    visible_quick_window,
    wait_for,
    wait_for_request,
    windows_titled,
} from './support/harness.mjs';
import { install_program } from './support/updates.mjs';

const exec_file = promisify(execFile);

function registered_handler() {
    try {
        const list = readFileSync(join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'), 'utf8');
        return /^x-scheme-handler\/kestmor=com\.kestmor\.desktop\.desktop;$/m.test(list);
    } catch {
        return false;
    }
}

test('only an installed program becomes the handler of its links, with its icon', async (t) => {
    const entry_path = join(process.env.XDG_DATA_HOME, 'applications', 'com.kestmor.desktop.desktop');
    const entry = () => readFileSync(entry_path, 'utf8');
    // What a build tree that was run once and then removed would have left behind.
    mkdirSync(join(process.env.XDG_DATA_HOME, 'applications'), { recursive: true });
    const gone = '[Desktop Entry]\nType=Application\nName=Kestmor\nExec=/gone/build/kestmor %u\n' +
        'MimeType=x-scheme-handler/kestmor;\n';
    writeFileSync(entry_path, gone);

    await t.test('a program from the build tree registers nothing and says why', async () => {
        const from_tree = launch(t, [], 'kestmor-build-tree');
        await wait_for('the line that says why', () =>
            from_tree.output().includes('registered only for an installed program'), { app: from_tree });
        await from_tree.stop();
        assert.equal(entry(), gone);
        assert.equal(registered_handler(), false);
    });

    await t.test('an installed program replaces the entry of a program that is gone', async () => {
        const installed = await install_program(t);
        const app = launch(t, [], 'kestmor-installed', {}, installed.command);
        await wait_for('the program to register as the handler of its links', registered_handler, { app });
        await wait_for('the entry to name the installed program', () => entry().includes(installed.command), {
            app,
        });
        assert.match(entry(), new RegExp(`^Exec=${installed.command} %u$`, 'm'));
        assert.match(entry(), new RegExp(`^Icon=${installed.root}/current/share/icons/hicolor/128x128/apps/kestmor.png$`, 'm'));
        // xdg-open finds the handler as any desktop program would: mimeapps.list names the desktop entry in
        // the sandbox's data folder, whose Exec line starts the program with the link.
        await wait_for_request('/chat', app);
        await exec_file('xdg-open', ['kestmor://ask'], { timeout: 20000 });
        await wait_for('the quick window to be shown', visible_quick_window, { app });
        assert.ok(app.running(), app.describe());
    });
});

test('links reach the running instance', async (t) => {
    const app = launch(t, []);
    await wait_for_request('/chat', app);
    await wait_for('a visible main window', visible_main_window, { app });

    await t.test('kestmor://chat/new sends the main window to the route', async () => {
        await second_launch(t, ['kestmor://chat/new']);
        await wait_for_request('/chat/new', app);
        await wait_for('a visible main window', visible_main_window, { app });
    });

    await t.test('kestmor://computer opens the Computer window', async () => {
        await second_launch(t, ['kestmor://computer']);
        await wait_for(
            'the Computer window',
            async () => (await windows_titled('Kestmor Computer', { only_visible: true })).length === 1,
            { app },
        );
    });

    await t.test('two links of one launch act in order', async () => {
        // The route first brings the main window forward, then the quick window comes over it; the other
        // way round the main window would take the focus and the quick window would hide.
        await second_launch(t, ['kestmor://chat/first', 'kestmor://ask']);
        await wait_for_request('/chat/first', app);
        await wait_for('the quick window to be shown', visible_quick_window, { app });
        await sleep(1000);
        assert.ok(await visible_quick_window(), 'the quick window stays in front');
        assert.ok(app.running(), app.describe());
    });
});

test('a launch whose link has an upper-case scheme only shows the main window', async (t) => {
    const app = launch(t, ['--hidden']);
    await wait_for_request('/chat', app);
    assert.equal(await visible_main_window(), undefined);

    await second_launch(t, ['KESTMOR://chat/upper']);
    await wait_for('the main window to be shown', visible_main_window, { app });
    await sleep(1000);
    assert.deepEqual(
        service_requests().filter((r) => r.target === '/chat/upper'),
        [],
        'the argument is no link of the program',
    );
});
