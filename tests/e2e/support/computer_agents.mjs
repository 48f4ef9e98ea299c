// Helpers of the cases that run agents from the Computer window: the saved folder list, the Computer page
// reached through the inspector with a recorder on its event hook, and the agent processes of this sandbox
// as /proc shows them.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import {
    ENGLISH,
    environment,
    focus_window,
    launch,
    press_keys,
    visible_main_window,
    wait_for,
    wait_for_request,
    windows_titled,
} from './harness.mjs';
import { inspect_page, inspector_environment } from './inspector.mjs';

// Makes a project folder in the scratch folder (its real path, as an agent's working folder reads).
export function make_project_folder(name) {
    const folder = join(environment().dir, name);
    mkdirSync(folder, { recursive: true });
    return realpathSync(folder);
}

// Writes the saved folder list that the program reads at every use.
export function write_saved_folders(folders) {
    const data_home = process.env.XDG_DATA_HOME;
    assert.ok(data_home, 'XDG_DATA_HOME is not set: run the test in the sandbox');
    const folder = join(data_home, 'com.kestmor.desktop');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'computer-folders.json'), JSON.stringify({ folders }, null, 2));
}

// Starts the program, in English and open to the inspector, with one saved project folder `name` whose agent
// writes every line it reads to `agent_log`; returns once the main window has asked for the chat.
export async function launch_with_saved_folder(t, name) {
    const folder = make_project_folder(name);
    write_saved_folders([folder]);
    const agent_log = join(environment().dir, 'agent-input.log');
    const app = launch(t, [], 'kestmor', {
        ...ENGLISH,
        ...inspector_environment(),
        KESTMOR_STANDIN_AGENT_LOG: agent_log,
    });
    await wait_for_request('/chat', app);
    return { folder, agent_log, app };
}

// The lines of a file that may not exist yet (none then).
export function read_lines(path) {
    try {
        return readFileSync(path, 'utf8').split('\n').filter(Boolean);
    } catch {
        return [];
    }
}

// Opens the Computer window by its keys from the main window and connects to its page, whose event hook is
// wrapped by a recorder: window.__events holds [event as JSON text, folder] for every call, in order, and the
// page's own hook still counts it.
export async function open_computer_page(t, app) {
    const main = await wait_for('a visible main window', visible_main_window, { app });
    await focus_window(main);
    await press_keys('ctrl+shift+k');
    await wait_for(
        'the Computer window to be shown',
        async () => (await windows_titled('Kestmor Computer', { only_visible: true }))[0],
        { app },
    );
    const page = await inspect_page(t, 'the Computer page', (url) => url === 'app://localhost/computer.html', {
        app,
    });
    await wait_for(
        'the Computer page to define its hooks',
        async () => (await page.settle("typeof window.__kmr === 'function' && typeof window.__kmrDrop === 'function'")).value === true,
        { app },
    );
    await page.run(`window.__events = [];
        window.__kmr = ((own) => (event, folder) => {
            window.__events.push([JSON.stringify(event), folder]);
            own(event, folder);
        })(window.__kmr);`);
    return { page, main };
}

// Calls a command from the page and answers its settled value ({ ok, value } or { ok, error }).
export function invoke(page, command, args) {
    const text = args === undefined ? '' : `, ${JSON.stringify(args)}`;
    return page.settle(`window.__kestmorIpc.invoke(${JSON.stringify(command)}${text})`);
}

// The events that the page's hook has received for `folder`, as values, in order.
export async function events_of(page, folder) {
    const answer = await page.settle('window.__events');
    assert.ok(answer.ok, answer.error);
    return answer.value.filter(([, of]) => of === folder).map(([text]) => JSON.parse(text));
}

// The ids of the live agent processes of this sandbox, by working folder: node running "<script> serve" in a
// folder inside the scratch folder. Processes of other sandboxes have working folders elsewhere; a process
// that has ended but is not yet collected has no command line any more and is not counted.
export function agent_processes() {
    const scratch = environment().dir;
    const found = new Map();
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) {
            continue;
        }
        try {
            const argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').filter(Boolean);
            const cwd = readlinkSync(`/proc/${name}/cwd`);
            if (argv.at(-1) === 'serve' && cwd.startsWith(`${scratch}/`)) {
                found.set(cwd, [...(found.get(cwd) ?? []), Number(name)]);
            }
        } catch {
            // Gone between the listing and the reading, or not ours to read.
        }
    }
    return found;
}

// The fields of /proc/<pid>/stat after the command name (which is in parentheses and may hold anything):
// the state first, then the parent, the process group and so on; none when the process is gone.
function stat_fields(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    } catch {
        return null;
    }
}

// The ids of the live processes of a process group; a zombie has ended and is not counted.
export function group_members(group) {
    const members = [];
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) {
            continue;
        }
        const fields = stat_fields(name);
        if (fields && fields[0] !== 'Z' && Number(fields[2]) === group) {
            members.push(Number(name));
        }
    }
    return members;
}

// The program's threads that read an agent's standard output or error, by the names it gives them.
export function reader_threads(pid) {
    const found = [];
    for (const task of readdirSync(`/proc/${pid}/task`)) {
        try {
            const name = readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
            if (name === 'agent stdout' || name === 'agent stderr') {
                found.push(Number(task));
            }
        } catch {
            // The thread ended between the listing and the reading.
        }
    }
    return found;
}

// Whether the process exists and has not ended (a zombie has ended).
export function process_alive(pid) {
    const fields = stat_fields(pid);
    return fields !== null && fields[0] !== 'Z';
}
