// Watches the sandbox's session bus for notification requests: a stand-in notification server owns
// org.freedesktop.Notifications (clients ask a server who it is before they send anything), and
// dbus-monitor records every call to it exactly as it travels on the bus.
import { spawn } from 'node:child_process';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { environment, sleep, wait_for } from './harness.mjs';

const NOTIFICATIONS = 'org.freedesktop.Notifications';

function spawn_logged(t, program, args, log_path) {
    const output = openSync(log_path, 'a');
    const child = spawn(program, args, { stdio: ['ignore', output, output] });
    closeSync(output);
    t.after(() => child.kill('SIGTERM'));
    return child;
}

function read_text(path) {
    try {
        return readFileSync(path, 'utf8');
    } catch {
        return '';
    }
}

// dbus-monitor's text form of one message: a header line, then one line per argument, nested values
// indented. Only what a Notify call carries is read: its strings in order, and the string hints.
function parse_notify_calls(text) {
    const calls = [];
    let current = null;
    let hint_name = null;
    for (const line of text.split('\n')) {
        if (!line.startsWith(' ')) {
            current = null;
            if (/^method call .* member=Notify$/.test(line) && line.includes(`interface=${NOTIFICATIONS};`)) {
                current = { strings: [], hints: {} };
                calls.push(current);
            }
            continue;
        }
        if (!current) {
            continue;
        }
        const hint_value = /^\s+variant\s+string "(.*)"$/.exec(line);
        if (hint_value && hint_name !== null) {
            current.hints[hint_name] = hint_value[1];
            hint_name = null;
            continue;
        }
        const text_value = /^\s+string "(.*)"$/.exec(line);
        if (text_value) {
            // The top-level strings are app name, icon, summary and body; strings deeper in are actions
            // and hint names.
            if (/^ {3}string/.test(line)) {
                current.strings.push(text_value[1]);
            } else {
                hint_name = text_value[1];
            }
        }
    }
    return calls.map(({ strings, hints }) => ({
        app_name: strings[0],
        title: strings[2],
        body: strings[3],
        hints,
    }));
}

// Starts the stand-in server and the monitor on the session bus of the test (run-in-sandbox.sh gives
// every case a private one) and returns { notify_calls(), log_path }. With `hold`, the server never answers
// a Notify call.
export async function watch_notifications(t, { hold = false } = {}) {
    const env = environment();
    const server_program = process.env.KESTMOR_NOTIFICATION_SERVER;
    if (!server_program) {
        throw new Error('KESTMOR_NOTIFICATION_SERVER is not set: the path of the notification_server tool');
    }
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
        throw new Error('no session bus: run the test through tests/e2e/run-in-sandbox.sh');
    }
    const server_log = join(env.dir, 'notification-server.log');
    const log_path = join(env.dir, 'dbus-monitor.log');
    const server = spawn_logged(t, server_program, hold ? ['--hold'] : [], server_log);
    await wait_for('the stand-in notification server to own its bus name', () => {
        if (server.exitCode !== null) {
            throw new Error(`notification_server ended: ${read_text(server_log)}`);
        }
        return read_text(server_log).includes('ready');
    });
    spawn_logged(t, 'dbus-monitor', ['--session', `interface='${NOTIFICATIONS}'`], log_path);
    // The monitor prints its own NameAcquired signal once it is attached to the bus.
    await wait_for('dbus-monitor to attach to the session bus', () =>
        read_text(log_path).includes('NameAcquired'),
    );
    return {
        log_path,
        notify_calls: () => parse_notify_calls(read_text(log_path)),
    };
}

// Waits `quiet_ms` and returns the Notify calls seen by then: for checks that nothing (more) was sent.
export async function notify_calls_after(watch, quiet_ms) {
    await sleep(quiet_ms);
    return watch.notify_calls();
}
