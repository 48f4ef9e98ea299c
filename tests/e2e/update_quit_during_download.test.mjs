// The user quits (here through the system's SIGTERM, as at logout) while an update package downloads slowly:
// the program ends at once instead of waiting for the download, installs nothing, keeps no download and
// restarts into nothing; one line on standard error says what became of the update.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { service_requests, wait_for, wait_for_request } from './support/harness.mjs';
import { queue_page_command } from './support/stand_in.mjs';
import { install_program, launch_until_release_heard, publish_release, TEST_KEY } from './support/updates.mjs';

// The package trickles in at 64 KiB a second and takes minutes; this bound only tells "ends" from "waits".
const EXIT_BOUND_MS = 15000;
const PACKAGE = 'slow-kestmor-0.5.2.tar.gz';
// Two seconds' worth of the trickle.
const DOWNLOADED_BEFORE_QUIT = 128 * 1024;

// The bytes written so far to the downloads in `folder`.
function downloaded_bytes(folder) {
    if (!existsSync(folder)) {
        return 0;
    }
    return readdirSync(folder).reduce((sum, name) => {
        try {
            return sum + statSync(join(folder, name)).size;
        } catch {
            // Removed between the listing and the look.
            return sum;
        }
    }, 0);
}

test('Quit during a slow package download ends the program without installing', async (t) => {
    const installed = await install_program(t);
    await publish_release('0.5.2', PACKAGE, TEST_KEY);

    const { app } = await launch_until_release_heard(t, installed, '0.5.2');
    await queue_page_command('desktop_update');
    await wait_for_request(`/desktop/${PACKAGE}`, app, { timeout_ms: 30000 });
    // Well into the download, far from its end: some of the package is on disk.
    const downloads = join(process.env.XDG_CACHE_HOME, 'com.kestmor.desktop', 'updates');
    await wait_for(
        'two seconds of the package on disk',
        () => downloaded_bytes(downloads) >= DOWNLOADED_BEFORE_QUIT,
        { app, timeout_ms: 30000 },
    );

    const asked_at = Date.now();
    process.kill(app.pid, 'SIGTERM');
    const ended = await app.wait_exit(EXIT_BOUND_MS);
    assert.ok(ended, `the program ended within ${EXIT_BOUND_MS} ms of SIGTERM: ${app.describe()}`);
    assert.deepEqual(ended, { code: 0, signal: null }, app.describe());
    t.diagnostic(`ended ${Date.now() - asked_at} ms after SIGTERM`);

    const lines = app.output().split('\n').filter((line) => line.startsWith('kestmor: update'));
    assert.equal(lines.length, 1, app.describe());
    assert.match(lines[0], /^kestmor: update failed: .*the program is ending/);
    assert.equal(installed.current(), 'versions/0.5.1');
    assert.deepEqual(installed.versions(), ['0.5.1']);
    assert.deepEqual(installed.entries(), ['current', 'versions']);
    assert.deepEqual(existsSync(downloads) ? readdirSync(downloads) : [], []);
    // The package was asked for once: the ending task did not try again.
    assert.equal(service_requests().filter((r) => r.target === `/desktop/${PACKAGE}`).length, 1);
});
