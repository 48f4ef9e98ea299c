// Starts a stand-in service of the test's session bus (a tray watcher, a desktop portal) with its output in
// the case's folder, and waits until it owns its bus name, which it says with a line "ready".
import { spawn } from 'node:child_process';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { environment, wait_for } from './harness.mjs';

export function read_text(path) {
    try {
        return readFileSync(path, 'utf8');
    } catch {
        return '';
    }
}

// The program comes from the environment variable `variable`; `input` is 'pipe' for a stand-in that takes
// commands on its standard input. Answers { child, log_path, stop }; the stand-in stops with the test.
export async function start_bus_stand_in(t, { variable, args = [], input = 'ignore', label, what }) {
    const program = process.env[variable];
    if (!program) {
        throw new Error(`${variable} is not set: the path of the ${what} tool`);
    }
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
        throw new Error('no session bus: run the test through tests/e2e/run-in-sandbox.sh');
    }
    const log_path = join(environment().dir, `${label}.log`);
    const output = openSync(log_path, 'a');
    const child = spawn(program, args, { stdio: [input, output, output] });
    closeSync(output);
    const ended = new Promise((resolve) => child.on('exit', resolve));
    const stop = async () => {
        if (child.exitCode === null && child.signalCode === null) {
            child.kill('SIGTERM');
            await ended;
        }
    };
    t.after(stop);
    await wait_for(`the stand-in ${what} to own its bus name`, () => {
        if (child.exitCode !== null) {
            throw new Error(`${what} ended: ${read_text(log_path)}`);
        }
        return read_text(log_path).includes('ready');
    });
    return { child, log_path, stop };
}
