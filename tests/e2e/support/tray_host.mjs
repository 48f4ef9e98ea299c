// Drives the program's tray item the way a desktop's panel does, on the sandbox's private session bus:
// the tray_host tool owns the StatusNotifierWatcher that items register with, and its actions click the
// registered item's icon and read and choose entries of its exported menu.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { read_text, start_bus_stand_in } from './bus_stand_in.mjs';

const exec_file = promisify(execFile);
// The tool gives up on a call after 5 s by itself; this only catches a tool that hangs anyway.
const ACTION_TIMEOUT_MS = 10000;
export const ITEM_NAME_PREFIX = 'org.kde.StatusNotifierItem-';

function tool() {
    const program = process.env.KESTMOR_TRAY_HOST;
    if (!program) {
        throw new Error('KESTMOR_TRAY_HOST is not set: the path of the tray_host tool');
    }
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
        throw new Error('no session bus: run the test through tests/e2e/run-in-sandbox.sh');
    }
    return program;
}

async function run(...args) {
    try {
        const { stdout } = await exec_file(tool(), args, { timeout: ACTION_TIMEOUT_MS });
        return stdout;
    } catch (error) {
        throw new Error(`tray_host ${args.join(' ')} failed: ${(error.stderr || error.message).trim()}`);
    }
}

// Starts a watcher (a panel) and returns { registrations(), property_changes(), stop(), log_path }:
// registrations() lists the items that have registered with it so far, as "<service><path>", and
// property_changes() the changes of menu entries that it has been told of, as { id, name, value } (the
// value in GVariant's text form).
export async function start_watcher(t, label = 'tray-host') {
    const { log_path, stop } = await start_bus_stand_in(t, {
        variable: 'KESTMOR_TRAY_HOST',
        args: ['serve'],
        label,
        what: 'tray_host',
    });
    return {
        log_path,
        stop,
        registrations: () =>
            read_text(log_path)
                .split('\n')
                .filter((line) => line.startsWith('registered '))
                .map((line) => line.slice('registered '.length)),
        property_changes: () =>
            read_text(log_path)
                .split('\n')
                .map((line) => /^menu-property (-?\d+) (\S+) (.*)$/.exec(line))
                .filter(Boolean)
                .map(([, id, name, value]) => ({ id: Number(id), name, value })),
    };
}

// A click on the registered item's icon: `button` left (Activate), middle (SecondaryActivate) or right
// (ContextMenu, which a panel sends when it leaves the menu to the item).
export async function click_item(button = 'left', x = 10, y = 10) {
    const action = { left: 'activate', middle: 'secondary-activate', right: 'context-menu' }[button];
    await run(action, String(x), String(y));
}

// The registered item's menu as the panel reads it: the root entry, { id, properties, children }.
export async function item_menu() {
    return JSON.parse(await run('menu'));
}

// The menu's entries as the panel shows them, in order: { id, label, type, toggle_state }.
export async function menu_entries() {
    const root = await item_menu();
    return root.children.map(({ id, properties }) => ({
        id,
        label: properties.label ?? '',
        type: properties.type ?? 'standard',
        toggle_state: properties['toggle-state'],
    }));
}

// Chooses the entry labelled `label`, as the user does in the panel's menu.
export async function click_menu_entry(label) {
    await run('click', label);
}

// The names that are on the session bus now.
export async function bus_names() {
    return (await run('names')).split('\n').filter(Boolean);
}

// The tray menu's "Start at login" entry and the autostart entry it writes.
export const START_AT_LOGIN = 'Start at login';
export const CHECKED = 1;
export const UNCHECKED = 0;

export function autostart_entry_path() {
    const config = process.env.XDG_CONFIG_HOME ?? join(process.env.HOME, '.config');
    return join(config, 'autostart', 'com.kestmor.desktop.desktop');
}

async function start_at_login_entry() {
    return (await menu_entries()).find((entry) => entry.label === START_AT_LOGIN);
}

export async function start_at_login_mark() {
    return (await start_at_login_entry()).toggle_state;
}

// A probe for wait_for: the menu, read anew, shows the mark `expected`.
export function mark_is(expected) {
    return async () => (await start_at_login_mark()) === expected;
}

// A probe for wait_for: the watcher has been told that the mark is now `expected`. A panel that keeps the
// menu on screen redraws the mark from that change, without reading the menu again.
export async function told_mark_is(watcher, expected) {
    const { id } = await start_at_login_entry();
    return () =>
        watcher
            .property_changes()
            .filter((change) => change.id === id && change.name === 'toggle-state')
            .at(-1)?.value === String(expected);
}
