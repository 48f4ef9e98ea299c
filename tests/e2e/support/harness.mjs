// Shared helpers of the end-to-end tests: start the real program inside the sandbox of
// run-in-sandbox.sh, watch the stand-in service's request log, find windows with xdotool and read the
// screen with ImageMagick. Every wait is bounded and says what it waited for when it gives up.
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { accessSync, closeSync, constants, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const exec_file = promisify(execFile);

// Generous against a loaded machine; a working program needs a fraction of it.
export const STARTUP_TIMEOUT_MS = 30000;
export const MAIN_WINDOW_TITLE = 'Kestmor';
export const QUICK_WINDOW_TITLE = 'Kestmor quick ask';
// The program's environment for English texts, whatever the machine's locale.
export const ENGLISH = { LANGUAGE: null, LC_ALL: null, LC_MESSAGES: null, LANG: 'en_US.UTF-8' };

function required_env(name, hint) {
    const value = process.env[name];
    if (!value) {
        throw new Error(`${name} is not set: ${hint}`);
    }
    return value;
}

// Everything a test needs from its surroundings, checked once so that a wrong set-up fails loudly
// instead of turning into a time-out.
export function environment() {
    const sandbox_hint = 'run the test through tests/e2e/run-in-sandbox.sh (ctest -L e2e does)';
    const binary = required_env('KESTMOR_BINARY', 'the path of the kestmor program to test');
    try {
        accessSync(binary, constants.X_OK);
    } catch {
        throw new Error(`no kestmor program at ${binary}: build the target kestmor first`);
    }
    return {
        binary,
        close_tool: required_env('KESTMOR_CLOSE_TOOL', 'the path of the send_close_request test tool'),
        dir: required_env('KESTMOR_E2E_DIR', sandbox_hint),
        service_log: required_env('KESTMOR_STANDIN_LOG', sandbox_hint),
        origin: required_env('KESTMOR_SERVICE_ORIGIN', sandbox_hint),
        // The X display, or in a Wayland session (run-in-sandbox.sh --wayland) the compositor's socket.
        display: process.env.DISPLAY || required_env('WAYLAND_DISPLAY', sandbox_hint),
    };
}

// Whether the test runs in the sandbox's Wayland session, where X11 tools (xdotool, import) see nothing.
export function in_wayland_session() {
    return !process.env.DISPLAY && Boolean(process.env.WAYLAND_DISPLAY);
}

export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Calls `probe` every `interval_ms` until it returns something other than undefined/false/null and
// returns that; throws after `timeout_ms`, naming `what` and the last probe error, if any. With `app`,
// it gives up at once when that program has ended, since nothing it waits for can come any more.
export async function wait_for(
    what,
    probe,
    { timeout_ms = STARTUP_TIMEOUT_MS, interval_ms = 50, app = undefined } = {},
) {
    const deadline = Date.now() + timeout_ms;
    const failure = (message) => new Error(app ? `${message}\n${app.describe()}` : message);
    let last_error;
    for (;;) {
        if (app && !app.running()) {
            throw failure(`the program ended while waiting for ${what}`);
        }
        try {
            const value = await probe();
            if (value !== undefined && value !== false && value !== null) {
                return value;
            }
        } catch (error) {
            last_error = error;
        }
        if (Date.now() >= deadline) {
            const cause = last_error ? ` (last error: ${last_error.message})` : '';
            throw failure(`timed out after ${timeout_ms} ms waiting for ${what}${cause}`);
        }
        await sleep(interval_ms);
    }
}

// One running program. Its standard output and error go to a file in the scratch folder, shown by
// `describe()` in failure messages.
export class App {
    // `environment_overrides` sets (a text) or removes (null) variables of the program's environment;
    // `binary` is the program to start, by default the one under test.
    constructor(args, label, environment_overrides = {}, binary = undefined) {
        const env = environment();
        this.args = args;
        this.output_path = join(env.dir, `${label}.log`);
        const output = openSync(this.output_path, 'a');
        this.started_at = Date.now();
        const program_environment = { ...process.env };
        for (const [name, value] of Object.entries(environment_overrides)) {
            if (value === null) {
                delete program_environment[name];
            } else {
                program_environment[name] = value;
            }
        }
        this.child = spawn(binary ?? env.binary, args, { stdio: ['ignore', output, output], env: program_environment });
        closeSync(output);
        this.exit = new Promise((resolve) => {
            this.child.on('exit', (code, signal) => resolve({ code, signal }));
            this.child.on('error', (error) => resolve({ code: null, signal: null, error }));
        });
        this.exited = null;
        this.exit.then((result) => {
            this.exited = result;
        });
    }

    get pid() {
        return this.child.pid;
    }

    running() {
        return this.exited === null;
    }

    output() {
        try {
            return readFileSync(this.output_path, 'utf8');
        } catch {
            return '';
        }
    }

    describe() {
        const state = this.exited
            ? `exited (code ${this.exited.code}, signal ${this.exited.signal}${
                  this.exited.error ? `, ${this.exited.error.message}` : ''
              })`
            : 'running';
        const output = this.output().trim();
        return `kestmor ${JSON.stringify(this.args)}: ${state}; output:\n${output || '(none)'}`;
    }

    // Waits at most `timeout_ms` for the program to end by itself.
    async wait_exit(timeout_ms) {
        let timer;
        const timed_out = new Promise((resolve) => {
            timer = setTimeout(() => resolve(null), timeout_ms);
        });
        try {
            return await Promise.race([this.exit, timed_out]);
        } finally {
            clearTimeout(timer);
        }
    }

    // Ends the program: a polite SIGTERM, then SIGKILL if it lingers.
    async stop() {
        if (!this.running()) {
            return;
        }
        this.child.kill('SIGTERM');
        if ((await this.wait_exit(3000)) === null) {
            this.child.kill('SIGKILL');
            await this.exit;
        }
    }
}

// Asserts that the program ends by itself, within `timeout_ms`, with exit status `status`, after `what`.
export async function assert_ends_with_status(app, status, what, timeout_ms = 10000) {
    const ended = await app.wait_exit(timeout_ms);
    assert.ok(ended, `the program should end after ${what}: ${app.describe()}`);
    assert.deepEqual(ended, { code: status, signal: null }, app.describe());
}

// Starts the program and registers its stop with the test context, so that a failing test leaves
// nothing running. `binary` as for App.
export function launch(t, args = [], label = 'kestmor', environment_overrides = {}, binary = undefined) {
    const app = new App(args, label, environment_overrides, binary);
    t.after(() => app.stop());
    return app;
}

const SECOND_LAUNCH_TIMEOUT_MS = 10000;

// A second launch while the program runs: it must hand over to the running instance and end by itself,
// with status 0. `environment_overrides` as for launch().
export async function second_launch(t, args = [], environment_overrides = {}) {
    const second = new App(args, 'second-launch', environment_overrides);
    t.after(() => second.stop());
    const ended = await second.wait_exit(SECOND_LAUNCH_TIMEOUT_MS);
    assert.ok(ended, `the second launch should end by itself: ${second.describe()}`);
    assert.equal(ended.code, 0, second.describe());
}

// Starts one more X server inside the sandbox (another desktop session beside the sandbox's own) and
// answers its display name; it is stopped with the test.
export async function start_x_server(t) {
    // With -displayfd and no display number the server takes the first free one and writes it there.
    const options = ['-nolock', '-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'];
    const server = spawn('Xvfb', options, { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    t.after(() => server.kill('SIGTERM'));
    let written = '';
    server.stdio[3].on('data', (chunk) => {
        written += chunk;
    });
    const number = await wait_for('another X server to name its display', () => /^(\d+)\n/.exec(written)?.[1]);
    // The number comes when the server is set up; a client is only sure to get in once one has.
    await wait_for('another X server to accept clients', async () => {
        try {
            await xdotool_on(`:${number}`, 'getdisplaygeometry');
            return true;
        } catch {
            return false;
        }
    });
    return `:${number}`;
}

// The stand-in's request log as a list of { time, method, target }.
export function service_requests() {
    const text = readFileSync(environment().service_log, 'utf8');
    return text
        .split('\n')
        .filter((line) => line.length > 0)
        .map((line) => {
            const [time, method, ...rest] = line.split(' ');
            return { time: Number(time), method, target: rest.join(' ') };
        });
}

export function describe_requests() {
    const requests = service_requests();
    if (requests.length === 0) {
        return 'the service saw no request';
    }
    return 'the service saw: ' + requests.map((r) => `${r.method} ${r.target}`).join(', ');
}

// Waits until the service has seen GET `target` and returns that request. With `app`, only a request made
// since that program started counts: the service's log also holds the requests of the file's earlier cases.
export function wait_for_request(target, app, options = {}) {
    const since = app?.started_at ?? 0;
    return wait_for(
        `the service to see GET ${target}`,
        () => service_requests().find((r) => r.method === 'GET' && r.target === target && r.time >= since),
        { app, ...options },
    ).catch((error) => {
        throw new Error(`${describe_requests()}; ${error.message}`);
    });
}

// `display` none: the sandbox's own display.
async function xdotool_on(display, ...args) {
    try {
        const options = display ? { env: { ...process.env, DISPLAY: display } } : {};
        const { stdout } = await exec_file('xdotool', args, options);
        return stdout;
    } catch (error) {
        // xdotool search exits with 1 when it finds nothing; that is an empty answer, not an error.
        if (args[0] === 'search' && error.code === 1 && !error.stderr) {
            return '';
        }
        throw error;
    }
}

function xdotool(...args) {
    return xdotool_on(undefined, ...args);
}

// Top-level windows titled exactly `title` (xdotool matches by a case-insensitive regular expression,
// which would also find GTK's hidden "kestmor" leader window). `display` none: the sandbox's own display.
export async function windows_titled(title, { only_visible, display = undefined }) {
    const args = ['search'];
    if (only_visible) {
        args.push('--onlyvisible');
    }
    args.push('--name', `^${title}$`);
    const ids = (await xdotool_on(display, ...args)).split('\n').filter(Boolean);
    const exact = [];
    for (const id of ids) {
        try {
            if ((await xdotool_on(display, 'getwindowname', id)).replace(/\n$/, '') === title) {
                exact.push(id);
            }
        } catch {
            // The window went away between the search and the question.
        }
    }
    return exact;
}

// Every visible top-level window, whatever its title (a dialog of the toolkit may have none).
export async function visible_windows() {
    return (await xdotool('search', '--onlyvisible', '--name', '')).split('\n').filter(Boolean);
}

export async function visible_main_window(display = undefined) {
    const found = await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true, display });
    return found.length > 0 ? found[0] : undefined;
}

// The visible window titled like the main window that covers exactly `monitor`: the capture window.
export async function capture_window(monitor) {
    for (const id of await windows_titled(MAIN_WINDOW_TITLE, { only_visible: true })) {
        const place = await window_geometry(id);
        if (
            place.x === monitor.x &&
            place.y === monitor.y &&
            place.width === monitor.width &&
            place.height === monitor.height
        ) {
            return id;
        }
    }
    return undefined;
}

export async function visible_quick_window() {
    const found = await windows_titled(QUICK_WINDOW_TITLE, { only_visible: true });
    return found.length > 0 ? found[0] : undefined;
}

export async function window_geometry(id) {
    const values = Object.fromEntries(
        (await xdotool('getwindowgeometry', '--shell', id))
            .split('\n')
            .filter(Boolean)
            .map((line) => line.split('=')),
    );
    return {
        x: Number(values.X),
        y: Number(values.Y),
        width: Number(values.WIDTH),
        height: Number(values.HEIGHT),
    };
}

// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
export async function request_close(id) {
    await exec_file(environment().close_tool, [id]);
}

// A screenshot of the whole screen, saved as PNG in the scratch folder, with its pixels as RGB bytes and
// the times (epoch ms) between which it was taken. In the Wayland session grim takes it from the compositor.
export async function screenshot(name) {
    const path = join(environment().dir, `${name}.png`);
    const started_at = Date.now();
    if (in_wayland_session()) {
        await exec_file('grim', [path]);
    } else {
        await exec_file('import', ['-window', 'root', path]);
    }
    const captured_at = Date.now();
    const { stdout } = await exec_file('convert', [path, '-depth', '8', 'rgb:-'], {
        encoding: 'buffer',
        maxBuffer: 64 * 1024 * 1024,
    });
    const { stdout: size } = await exec_file('identify', ['-format', '%w %h', path]);
    const [width, height] = size.split(' ').map(Number);
    if (stdout.length !== width * height * 3) {
        throw new Error(`screenshot ${path}: ${stdout.length} bytes for ${width}x${height}`);
    }
    return { path, width, height, rgb: stdout, started_at, captured_at };
}

export function hex_colour(text) {
    const value = Number.parseInt(text.replace('#', ''), 16);
    return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}

export function pixel(shot, x, y) {
    const offset = (y * shot.width + x) * 3;
    return [shot.rgb[offset], shot.rgb[offset + 1], shot.rgb[offset + 2]];
}

export function near(colour, expected, tolerance = 3) {
    return colour.every((channel, i) => Math.abs(channel - expected[i]) <= tolerance);
}

function matches_at(shot, x, y, colour, tolerance) {
    const offset = (y * shot.width + x) * 3;
    return (
        Math.abs(shot.rgb[offset] - colour[0]) <= tolerance &&
        Math.abs(shot.rgb[offset + 1] - colour[1]) <= tolerance &&
        Math.abs(shot.rgb[offset + 2] - colour[2]) <= tolerance
    );
}

// The longest horizontal run of `colour` inside `area`, as { length, x, y }.
export function longest_run(shot, area, colour, tolerance = 3) {
    let best = { length: 0, x: 0, y: 0 };
    for (let y = area.y; y < area.y + area.height; ++y) {
        let start = -1;
        for (let x = area.x; x <= area.x + area.width; ++x) {
            const inside = x < area.x + area.width && matches_at(shot, x, y, colour, tolerance);
            if (inside && start < 0) {
                start = x;
            } else if (!inside && start >= 0) {
                if (x - start > best.length) {
                    best = { length: x - start, x: start, y };
                }
                start = -1;
            }
        }
    }
    return best;
}

// The share (0..1) of pixels in `area` that are `colour`.
export function colour_share(shot, area, colour, tolerance = 3) {
    let matching = 0;
    for (let y = area.y; y < area.y + area.height; ++y) {
        for (let x = area.x; x < area.x + area.width; ++x) {
            if (matches_at(shot, x, y, colour, tolerance)) {
                ++matching;
            }
        }
    }
    return matching / (area.width * area.height);
}

// The part of a window that lies on the screen.
export function on_screen(shot, geometry) {
    const x = Math.max(0, geometry.x);
    const y = Math.max(0, geometry.y);
    return {
        x,
        y,
        width: Math.min(shot.width, geometry.x + geometry.width) - x,
        height: Math.min(shot.height, geometry.y + geometry.height) - y,
    };
}

// Presses one key combination on the X server, in xdotool's notation ("ctrl+alt+space", "ctrl+shift+o").
export async function press_keys(keys) {
    await xdotool('key', '--clearmodifiers', keys);
}

// Characters outside the server's keymap that type_text has given keys of their own.
const characters_with_keys = new Set();

// xdotool types a character the keymap lacks by rebinding a key for the moment of the press; a client that
// reads the keymap after the binding is undone gets nothing, which on a busy machine drops letters such as
// "ü". Binding each such character to a free key once, before typing, leaves nothing to race.
async function give_keys_to(text) {
    const missing = [...new Set(text)].filter((c) => c.codePointAt(0) > 0x7e && !characters_with_keys.has(c));
    if (missing.length === 0) {
        return;
    }
    const { stdout } = await exec_file('xmodmap', ['-pke']);
    const free_keys = stdout
        .split('\n')
        .map((line) => /^keycode\s+(\d+)\s*=\s*$/.exec(line))
        .filter(Boolean)
        .map((match) => match[1]);
    if (free_keys.length < missing.length) {
        throw new Error(`no free keys left for ${missing.join('')}`);
    }
    const bindings = missing.flatMap((c) => {
        const keysym = `U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
        return ['-e', `keycode ${free_keys.pop()} = ${keysym} ${keysym}`];
    });
    await exec_file('xmodmap', bindings);
    missing.forEach((c) => characters_with_keys.add(c));
    // No wait is needed: the server sends every client the mapping change before any key that is pressed
    // after it, and a client reads its events in order.
}

// Types `text` into whatever window has the keyboard focus.
export async function type_text(text) {
    await give_keys_to(text);
    await xdotool('type', '--delay', '20', text);
}

export async function move_pointer(x, y) {
    await xdotool('mousemove', '--sync', String(x), String(y));
}

// The window that has the keyboard focus, as xdotool names it, or undefined.
export async function focused_window() {
    try {
        return (await xdotool('getwindowfocus', '-f')).trim() || undefined;
    } catch {
        return undefined;
    }
}

// Gives `id` the keyboard focus on the X server directly, as a window manager does when the user clicks a
// window; the sandbox has none.
export async function focus_window(id) {
    await xdotool('windowfocus', '--sync', id);
}

// Gives window `id` (named `what` in failures) the keyboard and waits until the X server says it has it: a
// window that was just mapped may not take the focus at once, and keys pressed before then go elsewhere.
export async function give_keyboard(what, id, options = {}) {
    await wait_for(
        `${what} to take the keyboard`,
        async () => {
            await focus_window(id);
            return (await focused_window()) === id;
        },
        { ...options, interval_ms: 250 },
    );
}

// Asks the page for a picker with `ask` (which gives a promise of the call's answer), waits for the picker's
// window, gives it the keyboard (the sandbox has no window manager to do so) and presses Escape until the call
// answers; answers that answer.
export async function cancel_picker(ask, options = {}) {
    const before = new Set(await visible_windows());
    let answer;
    ask().then((value) => {
        answer = value;
    });
    const picker = await wait_for(
        'the picker to be shown',
        async () => (await visible_windows()).find((id) => !before.has(id)),
        options,
    );
    await give_keyboard('the picker', picker, options);
    return wait_for(
        'the cancelled picker to answer',
        async () => {
            if (answer === undefined) {
                await press_keys('Escape');
            }
            return answer;
        },
        { ...options, interval_ms: 500 },
    );
}

// The root window's id: with the focus there, no window of the program has it, as when another program's
// window is in front.
export async function root_window() {
    const { stdout } = await exec_file('xwininfo', ['-root', '-int']);
    return /Window id: (\d+)/.exec(stdout)[1];
}

// The X server's monitors, as RandR lists them: [{ name, x, y, width, height }] (physical pixels).
export async function monitors() {
    const { stdout } = await exec_file('xrandr', ['--listmonitors']);
    return stdout
        .split('\n')
        .slice(1)
        .map((line) => /^\s*\d+: \S+ (\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)\s+(\S+)/.exec(line))
        .filter(Boolean)
        .map(([, width, height, x, y, name]) => ({
            name,
            x: Number(x),
            y: Number(y),
            width: Number(width),
            height: Number(height),
        }));
}

// A click of the left button where the pointer is.
export async function click() {
    await xdotool('click', '1');
}

// Presses and releases the left button where the pointer is, for a drag that pauses on its way.
export async function press_button() {
    await xdotool('mousedown', '1');
}

export async function release_button() {
    await xdotool('mouseup', '1');
}

// Moves the pointer from one point to another in small steps, as a hand does; `pause_ms` between the steps
// gives a program that follows the pointer (a drag between programs) time to keep up.
export async function glide_pointer(from, to, steps = 8, pause_ms = 0) {
    for (let step = 1; step <= steps; ++step) {
        if (pause_ms > 0) {
            await sleep(pause_ms);
        }
        await move_pointer(
            Math.round(from.x + ((to.x - from.x) * step) / steps),
            Math.round(from.y + ((to.y - from.y) * step) / steps),
        );
    }
}

// Drags with the left button held from one point to another, moving in small steps as a hand does.
export async function drag(from, to, steps = 8) {
    await move_pointer(from.x, from.y);
    await press_button();
    await glide_pointer(from, to, steps);
    await release_button();
}
