// A stand-in for the desktop's default applications: a desktop entry that takes http, https, mailto and tel
// links and records each one it is given, made the default for those schemes in the sandbox's own XDG
// folders before the program starts. Whatever the program hands to the system opener ends up in the log.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { environment, wait_for } from './harness.mjs';
import { required_env } from './stand_in.mjs';

const RECORDER = fileURLToPath(new URL('../../fixtures/fake-opener/record-opened.sh', import.meta.url));
const SCHEMES = ['http', 'https', 'mailto', 'tel'];

export function install_recording_opener() {
    const applications = join(required_env('XDG_DATA_HOME'), 'applications');
    mkdirSync(applications, { recursive: true });
    const types = SCHEMES.map((scheme) => `x-scheme-handler/${scheme};`).join('');
    writeFileSync(
        join(applications, 'record-opened.desktop'),
        `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${RECORDER} %u\nMimeType=${types}\n`,
    );
    const config = required_env('XDG_CONFIG_HOME');
    mkdirSync(config, { recursive: true });
    const defaults = SCHEMES.map((scheme) => `x-scheme-handler/${scheme}=record-opened.desktop;\n`).join('');
    writeFileSync(join(config, 'mimeapps.list'), `[Default Applications]\n${defaults}`);
}

// The URLs opened so far, oldest first.
export function opened_urls() {
    try {
        return readFileSync(join(environment().dir, 'opened.log'), 'utf8').split('\n').filter(Boolean);
    } catch {
        return [];
    }
}

export function wait_for_opened(url, options = {}) {
    return wait_for(`the system opener to be given ${url}`, () => opened_urls().includes(url), options).catch(
        (error) => {
            throw new Error(`${error.message}\nopened so far: ${JSON.stringify(opened_urls())}`);
        },
    );
}
