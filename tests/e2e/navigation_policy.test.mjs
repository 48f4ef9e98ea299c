// Where the service page in the main window may go. Links that leave the allowed schemes go to the
// system opener (here a recorder installed as the desktop's default for http, https, mailto and tel) while
// the page stays, and no page ever gets a second window.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
    launch,
    service_requests,
    sleep,
    visible_main_window,
    visible_windows,
    wait_for,
    wait_for_request,
    window_geometry,
} from './support/harness.mjs';
import { inspect_page, inspector_environment } from './support/inspector.mjs';
import { install_recording_opener, opened_urls, wait_for_opened } from './support/opener.mjs';

const exec_file = promisify(execFile);
const ORIGIN = process.env.KESTMOR_SERVICE_ORIGIN;
// Another site over plain http, as a frame of the page may name one.
const OTHER_ORIGIN_HTTP = process.env.KESTMOR_OTHER_ORIGIN.replace(/^https:/, 'http:');

const is_chat_page = (url) => url === `${ORIGIN}/chat`;

// Replaces the page's body with one link that covers the whole page, so that a click anywhere on the
// window's page lands on it.
function link_over_page(href, target) {
    const attributes = `href="${href}"${target ? ` target="${target}"` : ''}`;
    return `document.body.innerHTML = '<a ${attributes} style="position:fixed;inset:0;display:block">link</a>'`;
}

// Replaces the page's body with one area over the whole page whose click sends the page to `url` from a
// script, as a page's button does.
function navigation_on_click(url) {
    return (
        `document.body.innerHTML = '<div style="position:fixed;inset:0"></div>';` +
        `document.body.firstChild.addEventListener('click', () => { location.href = ${JSON.stringify(url)}; })`
    );
}

async function click_page_centre(window_id, modifier) {
    const place = await window_geometry(window_id);
    // Without --sync: the pointer may already stand there, and a synced move would wait for a motion that
    // never comes.
    const centre = [place.x + Math.floor(place.width / 2), place.y + Math.floor(place.height / 2)];
    await exec_file('xdotool', ['mousemove', ...centre.map(String)]);
    if (modifier) {
        await exec_file('xdotool', ['keydown', modifier]);
    }
    await exec_file('xdotool', ['click', '1']);
    if (modifier) {
        await exec_file('xdotool', ['keyup', modifier]);
    }
}

test('the main window keeps to allowed pages and hands the rest to the system', async (t) => {
    install_recording_opener();
    const app = launch(t, [], 'kestmor', inspector_environment());
    await wait_for_request('/chat', app);
    const window_id = await wait_for('a visible main window', visible_main_window, { app });
    const page = await inspect_page(t, 'the chat page', is_chat_page, { app });
    const where = () => page.settle('location.href');
    const stays = async (what) => {
        await sleep(500);
        assert.deepEqual(await where(), { ok: true, value: `${ORIGIN}/chat` }, what);
    };

    await t.test('mailto and http links go to the opener and the page stays', async () => {
        await page.run(link_over_page('mailto:someone@example.com?subject=Hi'));
        await click_page_centre(window_id);
        await wait_for_opened('mailto:someone@example.com?subject=Hi', { app });
        await page.run(navigation_on_click('http://example.com/plain'));
        await click_page_centre(window_id);
        await wait_for_opened('http://example.com/plain', { app });
        await stays('the service page is still shown');
    });

    await t.test('file, ftp and plain http pages never load in the main window', async () => {
        const urls = ['file:///kestmor-e2e-no-such-file', 'ftp://example.com/file', 'http://kestmor.test/chat/plain'];
        for (const url of urls) {
            await page.run(navigation_on_click(url));
            await click_page_centre(window_id);
        }
        await wait_for_opened('http://kestmor.test/chat/plain', { app });
        await stays('none of them replaced the page');
        assert.ok(
            !service_requests().some((r) => r.target === '/chat/plain'),
            'plain http never reached the service',
        );
    });

    await t.test('window.open on the service origin makes no window', async () => {
        // Opened from a click: the engine itself blocks a script's window that no user gesture asked for.
        await page.run(
            `document.body.innerHTML = '<div style="position:fixed;inset:0"></div>';` +
                `document.body.firstChild.addEventListener('click', () => window.open('${ORIGIN}/chat/popup'))`,
        );
        await click_page_centre(window_id);
        await wait_for_opened(`${ORIGIN}/chat/popup`, { app });
        await stays('the page stays');
        assert.ok(!service_requests().some((r) => r.target === '/chat/popup'), 'no web view loaded it');
    });

    await t.test('a link aimed at a new window and a ctrl-click go to the opener', async () => {
        await page.run(link_over_page('https://example.com/blank', '_blank'));
        await click_page_centre(window_id);
        await wait_for_opened('https://example.com/blank', { app });
        await page.run(link_over_page(`${ORIGIN}/chat/ctrl-clicked`));
        await click_page_centre(window_id, 'ctrl');
        await wait_for_opened(`${ORIGIN}/chat/ctrl-clicked`, { app });
        await stays('the page stays');
        assert.ok(!service_requests().some((r) => r.target === '/chat/ctrl-clicked'), 'no web view loaded it');
    });

    await t.test('frames of the page open nothing and make no window', async () => {
        const windows_before = (await visible_windows()).length;
        // The sandboxed frame may run scripts but neither navigate the page nor open windows; it tells the page
        // once it has tried its own navigation.
        const sandboxed_script =
            `<script>location.href = 'mailto:sandboxed@example.com'; parent.postMessage('tried', '*')</script>`;
        await page.run(
            `window.__frame_tried = new Promise((resolve) => addEventListener('message', resolve));` +
                `document.body.innerHTML = '<iframe src="${OTHER_ORIGIN_HTTP}/chat/framed"></iframe>` +
                `<iframe src="mailto:framed@example.com"></iframe>` +
                `<iframe sandbox="allow-scripts"></iframe>';` +
                `document.querySelector('[sandbox]').srcdoc = ${JSON.stringify(sandboxed_script)};`,
        );
        assert.deepEqual(await page.settle('window.__frame_tried.then((event) => event.data)'), {
            ok: true,
            value: 'tried',
        });
        // A link the user clicks afterwards is the mark by which every earlier request has been decided.
        await page.run(link_over_page('mailto:after-the-frames@example.com'));
        await click_page_centre(window_id);
        await wait_for_opened('mailto:after-the-frames@example.com', { app });
        assert.deepEqual(opened_urls().filter((url) => /framed|sandboxed/.test(url)), [], 'the frames opened nothing');
        assert.equal((await visible_windows()).length, windows_before, 'no window appeared');
        await stays('the page stays');
    });

    await t.test('kestmor://chat/x in the page is refused and opens its route', async () => {
        await page.run(link_over_page('kestmor://chat/from-page'));
        await click_page_centre(window_id);
        await wait_for_request('/chat/from-page', app);
    });
});
