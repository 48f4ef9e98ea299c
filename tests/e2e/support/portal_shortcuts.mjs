// A desktop portal with global shortcuts on the test's session bus: the portal_shortcuts tool owns
// org.freedesktop.portal.Desktop, records every shortcut bound in it and presses one when asked, as a
// Wayland desktop does when the user presses the keys bound to it.
import { spawn } from 'node:child_process';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { environment, wait_for } from './harness.mjs';

function read_text(path) {
    try {
        return readFileSync(path, 'utf8');
    } catch {
        return '';
    }
}

// Starts the portal and returns { binds(), sessions(), press(id), stop(), log_path }: binds() lists every
// shortcut bound so far as { session, id, trigger, description }, sessions() the sessions made.
export async function start_shortcuts_portal(t, label = 'portal-shortcuts') {
    const program = process.env.KESTMOR_PORTAL_SHORTCUTS;
    if (!program) {
        throw new Error('KESTMOR_PORTAL_SHORTCUTS is not set: the path of the portal_shortcuts tool');
    }
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
        throw new Error('no session bus: run the test through tests/e2e/run-in-sandbox.sh');
    }
    const log_path = join(environment().dir, `${label}.log`);
    const output = openSync(log_path, 'a');
    const child = spawn(program, [], { stdio: ['pipe', output, output] });
    closeSync(output);
    const ended = new Promise((resolve) => child.on('exit', resolve));
    const stop = async () => {
        if (child.exitCode === null && child.signalCode === null) {
            child.kill('SIGTERM');
            await ended;
        }
    };
    t.after(stop);
    await wait_for('the stand-in portal to own its bus name', () => {
        if (child.exitCode !== null) {
            throw new Error(`portal_shortcuts ended: ${read_text(log_path)}`);
        }
        return read_text(log_path).includes('ready');
    });
    const lines = () => read_text(log_path).split('\n');
    return {
        log_path,
        stop,
        sessions: () =>
            lines()
                .filter((line) => line.startsWith('session '))
                .map((line) => line.slice('session '.length)),
        binds: () =>
            lines()
                .filter((line) => line.startsWith('bind '))
                .map((line) => {
                    const [session, id, trigger, description] = line.slice('bind '.length).split('\t');
                    return { session, id, trigger, description };
                }),
        // Activated, then Deactivated, for the shortcut `id` in the newest session that bound it.
        press: async (id) => {
            const before = lines().filter((line) => line === `pressed ${id}`).length;
            child.stdin.write(`press ${id}\n`);
            await wait_for(`the stand-in portal to press ${id}`, () => {
                return lines().filter((line) => line === `pressed ${id}`).length > before;
            });
        },
    };
}
