// Files dragged onto the Computer window from another program, as from a file manager: the page hears the
// drag enter with the count of its paths and leave again, and a drop hands it the first 40 items, whose
// files it may then read; a file pick that the user cancels keeps them. The drag source is the drag_files
// tool; the page's hooks are replaced through the inspector by recorders.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
    cancel_picker,
    ENGLISH,
    environment,
    focus_window,
    glide_pointer,
    launch,
    move_pointer,
    press_button,
    press_keys,
    release_button,
    sleep,
    visible_main_window,
    wait_for,
    wait_for_request,
    window_geometry,
    windows_titled,
} from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';

const PATH_COUNT = 50;
// The drag source's window, right of the Computer window.
const SOURCE = { x: 1240, y: 300, size: 160 };
// A drag between programs is a conversation over the X server: the source takes the pointer and then asks
// the window under it at every move, which takes longer than xdotool's moves.
const STEP_PAUSE_MS = 50;
// How long each step of a drag may take on a busy machine; a working drag needs a fraction of it.
const DRAG_TIMEOUT_MS = 10000;

function read_text(path) {
    try {
        return readFileSync(path, 'utf8');
    } catch {
        return '';
    }
}

// Starts the drag source offering `paths` at `place`; answers a function that tells how many drags have
// ended.
async function start_drag_source(t, paths, place = SOURCE, log_name = 'drag-source.log') {
    const tool = process.env.KESTMOR_DRAG_TOOL;
    assert.ok(tool, 'KESTMOR_DRAG_TOOL is not set: the path of the drag_files tool');
    const log_path = join(environment().dir, log_name);
    const output = openSync(log_path, 'a');
    const child = spawn(tool, [String(place.x), String(place.y), ...paths], {
        stdio: ['ignore', output, output],
    });
    closeSync(output);
    t.after(() => child.kill('SIGTERM'));
    await wait_for('the drag source to show its window', () => {
        if (child.exitCode !== null) {
            throw new Error(`drag_files ended: ${read_text(log_path)}`);
        }
        return read_text(log_path).includes('ready');
    });
    return () => read_text(log_path).split('\n').filter((line) => line === 'drag-end').length;
}

test('files dragged onto the Computer window reach its page', async (t) => {
    const app = launch(t, [], 'kestmor', { ...ENGLISH, ...inspector_environment() });
    await wait_for_request('/chat', app);
    const main = await wait_for('a visible main window', visible_main_window, { app });
    await focus_window(main);
    await press_keys('ctrl+shift+k');
    const computer = await wait_for(
        'the Computer window to be shown',
        async () => (await windows_titled('Kestmor Computer', { only_visible: true }))[0],
        { app },
    );
    const place = await window_geometry(computer);
    const page = await inspect_page(t, 'the Computer page', (url) => url === 'app://localhost/computer.html', {
        app,
    });
    // The page's own hooks are in place once its script has run; the recorders take their place.
    await wait_for(
        'the Computer page to define its hooks',
        async () => (await page.settle("typeof window.__kmrDrag === 'function' && typeof window.__kmrDrop === 'function'")).value === true,
        { app },
    );
    await page.run(`window.__seen = [];
        window.__kmrDrag = (...args) => window.__seen.push(['drag', ...args]);
        window.__kmrDrop = (items) => window.__seen.push(['drop', items]);`);
    const seen = async () => {
        const answer = await page.settle('window.__seen');
        assert.ok(answer.ok, answer.error);
        return answer.value;
    };

    const folder = join(environment().dir, 'dropped');
    mkdirSync(folder);
    const paths = [];
    for (let index = 0; index < PATH_COUNT; ++index) {
        const path = join(folder, `file-${String(index).padStart(2, '0')}.txt`);
        writeFileSync(path, `text of file ${index}`);
        paths.push(path);
    }
    const drags_ended = await start_drag_source(t, paths);
    const source = { x: SOURCE.x + SOURCE.size / 2, y: SOURCE.y + SOURCE.size / 2 };
    const inside = { x: place.x + Math.floor(place.width / 2), y: place.y + Math.floor(place.height / 2) };
    const entered = async () => (await seen()).some((call) => call[0] === 'drag' && call[1] === true);

    await t.test('a drag that enters shows its count, and one that goes away again says so', async () => {
        await move_pointer(source.x, source.y);
        await press_button();
        await glide_pointer(source, inside, 12, STEP_PAUSE_MS);
        await wait_for('the page to hear the drag enter', entered, { timeout_ms: DRAG_TIMEOUT_MS, app });
        await glide_pointer(inside, source, 12, STEP_PAUSE_MS);
        await release_button();
        await wait_for('the drag to end', () => drags_ended() === 1, { timeout_ms: DRAG_TIMEOUT_MS, app });
        await wait_for(
            'the page to hear the drag leave',
            async () => (await seen()).length === 2,
            { timeout_ms: DRAG_TIMEOUT_MS, app },
        );
        assert.deepEqual(await seen(), [
            ['drag', true, PATH_COUNT],
            ['drag', false, 0],
        ]);
    });

    await t.test('a drop hands the page the first 40 items once, without a leave of its own', async () => {
        await page.run('window.__seen = []');
        // The pointer rests where the last drag ended, and a move to where it is already never ends.
        const start = { x: source.x + 20, y: source.y + 20 };
        await move_pointer(start.x, start.y);
        await press_button();
        await glide_pointer(start, inside, 12, STEP_PAUSE_MS);
        await wait_for('the page to hear the drag enter', entered, { timeout_ms: DRAG_TIMEOUT_MS, app });
        await release_button();
        const dropped = async () => (await seen()).some((call) => call[0] === 'drop');
        await wait_for('the drop to reach the page', dropped, { timeout_ms: DRAG_TIMEOUT_MS, app });
        await sleep(300);
        const calls = await seen();
        assert.deepEqual(
            calls.map((call) => (call[0] === 'drop' ? ['drop', call[1].length] : call)),
            [
                ['drag', true, PATH_COUNT],
                ['drag', false, 0],
                ['drop', 40],
            ],
        );
        const items = calls[2][1];
        assert.deepEqual(items[0], {
            path: paths[0],
            name: 'file-00.txt',
            dir: false,
            size: 'text of file 0'.length,
            image: false,
        });
        assert.equal(items[39].name, 'file-39.txt');
    });

    const read = (path) =>
        page.settle(`window.__kestmorIpc.invoke('computer_read_dropped', ${JSON.stringify({ path })})`);

    await t.test('the page reads a dropped file, and only a kept one', async () => {
        assert.deepEqual(await read(paths[7]), { ok: true, value: { kind: 'text', data: 'text of file 7' } });
        assert.deepEqual(await read(paths[40]), { ok: false, error: 'not dropped' });
    });

    // The picker is the toolkit's own dialog; with no window manager in the sandbox the test gives it the
    // keyboard itself, and presses Escape until it goes, since the dialog may take a moment to listen.
    await t.test('a cancelled pick answers no items and keeps the drop readable', async () => {
        const answer = await cancel_picker(() => page.settle(`window.__kestmorIpc.invoke('computer_pick_files')`), { app });
        assert.deepEqual(answer, { ok: true, value: [] });
        assert.deepEqual(await read(paths[3]), { ok: true, value: { kind: 'text', data: 'text of file 3' } });
    });

    // Links dragged from a browser name no local file: the drop hands the page no items, and the files of
    // the drop before are no longer the user's latest choice.
    await t.test('a drop without local files forgets the files of the one before', async () => {
        const links_place = { x: SOURCE.x, y: SOURCE.y + 250, size: SOURCE.size };
        const links_ended = await start_drag_source(
            t,
            ['https://kestmor.test/page', 'http://example.invalid/a.txt'],
            links_place,
            'drag-links.log',
        );
        await page.run('window.__seen = []');
        const start = { x: links_place.x + links_place.size / 2, y: links_place.y + links_place.size / 2 };
        await move_pointer(start.x, start.y);
        await press_button();
        await glide_pointer(start, inside, 12, STEP_PAUSE_MS);
        await release_button();
        await wait_for('the drag of links to end', () => links_ended() === 1, { timeout_ms: DRAG_TIMEOUT_MS, app });
        const dropped = async () => (await seen()).some((call) => call[0] === 'drop');
        await wait_for('the drop to reach the page', dropped, { timeout_ms: DRAG_TIMEOUT_MS, app });
        assert.deepEqual((await seen()).filter((call) => call[0] === 'drop'), [['drop', []]]);
        assert.deepEqual(await read(paths[3]), { ok: false, error: 'not dropped' });
    });
});
