// The tray item as a desktop's panel sees it on the session bus: it waits for a watcher and registers with
// one that appears later (and again with one that restarts), a click on its icon toggles the main window,
// and its exported menu starts the program at login and quits it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { test } from 'node:test';

import {
    assert_ends_with_status,
    ENGLISH,
    environment,
    focus_window,
    focused_window,
    launch,
    move_pointer,
    root_window,
    sleep,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';
import {
    autostart_entry_path,
    bus_names,
    CHECKED,
    click_item,
    click_menu_entry,
    ITEM_NAME_PREFIX,
    mark_is,
    menu_entries,
    START_AT_LOGIN,
    start_at_login_mark,
    start_watcher,
    told_mark_is,
    UNCHECKED,
} from './support/tray_host.mjs';

const TRAY_MENU = [
    'Open Kestmor',
    'Quick ask',
    'Ask about screen',
    'New chat',
    'Computer (beta)',
    '',
    START_AT_LOGIN,
    'Check for updates',
    '',
    'Quit',
];

// The Exec line's arguments; the entry quotes an argument only when it has to.
function exec_arguments(entry) {
    const line = /^Exec=(.*)$/m.exec(entry);
    assert.ok(line, `the autostart entry has an Exec line:\n${entry}`);
    return [...line[1].matchAll(/"([^"]*)"|(\S+)/g)].map(([, quoted, bare]) => quoted ?? bare);
}

test('the tray item registers with a late watcher, toggles the main window and quits', async (t) => {
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    // The program learns of a change of the keyboard focus from the X server a moment after the server made
    // it, and a click on the icon before then would be taken as one on a window in the other state. The
    // chat page's document.hasFocus() follows the window's active state, so it tells when the program knows.
    const chat = await inspect_page(t, 'the chat page', (url) => url === 'https://kestmor.test/chat', { app });
    const program_sees_focus = (focused) =>
        wait_for(
            `the program to see the main window ${focused ? 'take' : 'lose'} the keyboard focus`,
            async () => (await chat.settle('document.hasFocus()')).value === focused,
            { app },
        );

    let watcher;
    await t.test('with no watcher the item waits, and registers once one appears', async () => {
        const item_name = await wait_for(
            'the tray item to take its name on the session bus',
            async () => (await bus_names()).find((name) => name.startsWith(ITEM_NAME_PREFIX)),
            { app },
        );
        watcher = await start_watcher(t, 'tray-host-late');
        const registered = await wait_for(
            'the item to register with the watcher that appeared after it',
            () => watcher.registrations().find((entry) => entry.startsWith(`${item_name}/`)),
            { timeout_ms: 5000, app },
        );
        assert.equal(registered, `${item_name}/StatusNotifierItem`);
    });

    await t.test('a watcher that restarts gets the item again', async () => {
        await watcher.stop();
        watcher = await start_watcher(t, 'tray-host-restarted');
        await wait_for('the item to register with the restarted watcher', () => watcher.registrations()[0], {
            timeout_ms: 5000,
            app,
        });
    });

    await t.test('the exported menu lists the tray entries, start at login unchecked', async () => {
        const entries = await menu_entries();
        assert.deepEqual(
            entries.map((entry) => entry.label),
            TRAY_MENU,
            JSON.stringify(entries),
        );
        assert.deepEqual(
            entries.flatMap((entry, index) => (entry.type === 'separator' ? [index] : [])),
            [5, 8],
            JSON.stringify(entries),
        );
        assert.equal(await start_at_login_mark(), UNCHECKED);
    });

    const hidden = async () => (await visible_main_window()) === undefined;
    const shown_and_focused = async () =>
        (await visible_main_window()) === main && (await focused_window()) === main;

    await t.test('a click on the icon hides the focused main window', async () => {
        await focus_window(main);
        assert.equal(await focused_window(), main);
        await program_sees_focus(true);
        await click_item();
        await wait_for('the main window to be hidden', hidden, { timeout_ms: 5000, app });
    });

    await t.test('a click on the hidden icon brings the main window back, focused', async () => {
        await click_item();
        await wait_for('the main window to be shown with the keyboard focus', shown_and_focused, {
            timeout_ms: 5000,
            app,
        });
    });

    await t.test('a click while another window has the focus brings the main window forward', async () => {
        // The root window stands for another application's window in front; the pointer leaves the main
        // window so that the keys do not follow it there.
        const place = await window_geometry(main);
        await move_pointer(place.x + place.width + 20, place.y + place.height + 20);
        await focus_window(await root_window());
        assert.notEqual(await focused_window(), main);
        await program_sees_focus(false);
        await click_item();
        await wait_for('the main window to take the keyboard focus', shown_and_focused, {
            timeout_ms: 5000,
            app,
        });
        await sleep(300);
        assert.ok(await shown_and_focused(), 'the click did not hide the main window afterwards');
    });

    await t.test('a middle or right click leaves the main window as it is', async () => {
        await focus_window(main);
        await program_sees_focus(true);
        for (const button of ['middle', 'right']) {
            await click_item(button);
        }
        await sleep(500);
        assert.ok(await shown_and_focused(), 'the focused main window is still shown');
        await click_item();
        await wait_for('the main window to be hidden', hidden, { timeout_ms: 5000, app });
        for (const button of ['middle', 'right']) {
            await click_item(button);
        }
        await sleep(500);
        assert.ok(await hidden(), 'the hidden main window stays hidden');
        await click_item();
        await wait_for('the main window to be shown again', shown_and_focused, { timeout_ms: 5000, app });
    });

    await t.test('"Start at login" writes the autostart entry, and a second click removes it', async () => {
        const path = autostart_entry_path();
        assert.ok(!existsSync(path), `no autostart entry before the click: ${path}`);
        await click_menu_entry(START_AT_LOGIN);
        const entry = await wait_for(
            'the autostart entry to be written',
            () => (existsSync(path) ? readFileSync(path, 'utf8') : undefined),
            { timeout_ms: 5000, app },
        );
        const binary = realpathSync(environment().binary);
        assert.deepEqual(exec_arguments(entry), [binary, '--hidden'], entry);
        await wait_for('the check mark to be set', mark_is(CHECKED), { timeout_ms: 5000, app });
        await wait_for('the panel to be told of the mark', await told_mark_is(watcher, CHECKED), {
            timeout_ms: 5000,
            app,
        });

        await click_menu_entry(START_AT_LOGIN);
        const removed = () => !existsSync(path);
        await wait_for('the autostart entry to be removed', removed, { timeout_ms: 5000, app });
        await wait_for('the check mark to be cleared', mark_is(UNCHECKED), { timeout_ms: 5000, app });
        await wait_for('the panel to be told of the cleared mark', await told_mark_is(watcher, UNCHECKED), {
            timeout_ms: 5000,
            app,
        });
    });

    await t.test('"Quit" ends the program with status 0', async () => {
        await click_menu_entry('Quit');
        await assert_ends_with_status(app, 0, 'Quit in the tray menu');
    });
});
