// The program as a user installs it (the build's install step into a scratch prefix) and the releases the
// stand-in service offers it: update packages made the way `make package` makes them, signed at test time
// with minisign, and the release manifest that names them (see tests/fixtures/stand-in-service/server.mjs).
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { ENGLISH, environment, launch, wait_for_request } from './harness.mjs';
import { wait_for_report } from './stand_in.mjs';

const exec_file = promisify(execFile);
const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

// The key whose public half the test build compiles in, and another one.
export const TEST_KEY = join(repo, 'tests', 'fixtures', 'testdata', 'minisign', 'keys', 'test-key-1.key');
export const OTHER_KEY = join(repo, 'tests', 'fixtures', 'testdata', 'minisign', 'keys', 'test-key-2.key');

function required_env(name) {
    const value = process.env[name];
    if (!value) {
        throw new Error(`${name} is not set: run the test through ctest (tests/e2e/CMakeLists.txt sets it)`);
    }
    return value;
}

// The version that the build's next-version program says it is.
export async function next_version() {
    const { stdout } = await exec_file(required_env('KESTMOR_NEXT_PROGRAM'), ['--version']);
    return stdout.trim().split(' ').at(-1);
}

// Installs the build under test into a fresh prefix, removed with the test, and answers its places. The
// prefix is in the build folder, not under /tmp: WebKit's sandbox hides /tmp from the web processes, and a
// program that runs from there never shows a page.
export async function install_program(t) {
    const prefix = mkdtempSync(join(required_env('KESTMOR_BUILD_DIR'), 'tests', 'e2e', 'install-'));
    t.after(() => rmSync(prefix, { recursive: true, force: true }));
    await exec_file('cmake', ['--install', required_env('KESTMOR_BUILD_DIR'), '--prefix', prefix]);
    const root = join(prefix, 'lib', 'kestmor');
    return {
        prefix,
        root,
        command: join(prefix, 'bin', 'kestmor'),
        current: () => readlinkSync(join(root, 'current')),
        versions: () => readdirSync(join(root, 'versions')).sort(),
        // Everything in the install folder: a crashed or failed install would leave names beside these.
        entries: () => readdirSync(root).sort(),
    };
}

// Makes the update package of the build under test, offered by the stand-in as `name` under `version` and
// signed with `key`, the way `make package` signs. The package is made as `made_as` (by default the version
// it is offered as): its tree declares that version and its signature names that version's package. Its
// program is the one built as that version (the build's own, or the build's next version), or
// `program_text` when given (a program that cannot start).
export async function publish_release(version, name, key, { made_as = version, program_text } = {}) {
    const folder = required_env('KESTMOR_STANDIN_UPDATES');
    const scripts = join(repo, 'scripts');
    const package_path = join(folder, name);
    const build = required_env('KESTMOR_BUILD_DIR');
    const scratch = mkdtempSync(join(tmpdir(), 'package-program-'));
    try {
        const program = join(scratch, 'kestmor');
        if (program_text !== undefined) {
            writeFileSync(program, program_text, { mode: 0o755 });
        } else if (made_as === (await next_version())) {
            await exec_file('objcopy', ['--strip-all', required_env('KESTMOR_NEXT_PROGRAM'), program]);
        }
        await exec_file('bash', [join(scripts, 'make-package.sh'), build, package_path], {
            env: {
                ...process.env,
                KESTMOR_PACKAGE_VERSION: made_as,
                KESTMOR_SIGNING_KEY: key,
                KESTMOR_PACKAGE_PROGRAM: existsSync(program) ? program : '',
            },
        });
    } finally {
        rmSync(scratch, { recursive: true, force: true });
    }
    const manifest = {
        version,
        platforms: {
            'linux-x86_64': {
                url: `${environment().origin}/desktop/${name}`,
                signature: readFileSync(`${package_path}.minisig`, 'utf8'),
            },
        },
    };
    writeFileSync(join(folder, 'latest.json'), JSON.stringify(manifest, null, 2));
}

// Starts the installed program in English and waits until its chat page has heard of the release `version`
// (the update loop's first check, 20 s after the start). Answers the program and that report.
export async function launch_until_release_heard(t, installed, version) {
    const app = launch(t, [], 'kestmor', ENGLISH, installed.command);
    // The install and the package keep the machine busy just before the start.
    await wait_for_request('/chat', app, { timeout_ms: 60000 });
    const heard = await wait_for_report(
        `the chat page to hear of version ${version}`,
        (report) => report.kind === 'update' && report.ok && report.value.update === version,
        { app, timeout_ms: 60000 },
    );
    return { app, heard };
}
