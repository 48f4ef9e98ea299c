// What the stand-in service's chat page reports, and commands a test asks that page to call through the
// program's bridge (see tests/fixtures/stand-in-service/server.mjs and chat-page.js).
import { readFileSync } from 'node:fs';
import { request } from 'node:https';

import { wait_for } from './harness.mjs';

// A variable that the sandbox sets for its tests.
export function required_env(name) {
    const value = process.env[name];
    if (!value) {
        throw new Error(`${name} is not set: run the test through tests/e2e/run-in-sandbox.sh`);
    }
    return value;
}

// The chat page's reports so far, oldest first: { time, page, kind, ... }.
export function page_reports() {
    return readFileSync(required_env('KESTMOR_STANDIN_REPORTS'), 'utf8')
        .split('\n')
        .filter((line) => line.length > 0)
        .map((line) => JSON.parse(line));
}

function describe_reports() {
    const reports = page_reports();
    return reports.length === 0
        ? 'the chat page reported nothing'
        : 'the chat page reported:\n' +
              reports.map((report) => JSON.stringify(report).slice(0, 300)).join('\n');
}

// Waits for the first report that `matches` and returns it.
export function wait_for_report(what, matches, options = {}) {
    return wait_for(what, () => page_reports().find(matches), options).catch((error) => {
        throw new Error(`${error.message}\n${describe_reports()}`);
    });
}

// POSTs `body` (JSON) to the stand-in's `path`; answers { status, text }.
function post_to_stand_in(path, body) {
    const url = new URL(path, required_env('KESTMOR_SERVICE_ORIGIN'));
    const text = JSON.stringify(body);
    return new Promise((resolve, reject) => {
        // The test reaches the stand-in the way the program does: its host name resolves to the loopback
        // address in the sandbox, and the stand-in's certificate is checked against the throwaway CA.
        const call = request(
            url,
            {
                method: 'POST',
                ca: readFileSync(required_env('KESTMOR_STANDIN_CA')),
                headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) },
            },
            (response) => {
                const chunks = [];
                response.on('data', (chunk) => chunks.push(chunk));
                response.on('end', () =>
                    resolve({ status: response.statusCode, text: Buffer.concat(chunks).toString('utf8') }),
                );
            },
        );
        call.on('error', reject);
        call.end(text);
    });
}

// Asks the stand-in to have its chat page call `command` with `args`; returns the id of the report that
// will carry the result (waited for by `wait_for_command_result`).
export async function queue_page_command(command, args = {}) {
    const { status, text } = await post_to_stand_in('/stand-in/actions', { command, args });
    if (status !== 200) {
        throw new Error(`the stand-in refused the command ${command}: ${status} ${text}`);
    }
    return JSON.parse(text).id;
}

// In the stand-in's mode held: answers the reachability checks that wait, and every later one at once.
export async function release_checks() {
    const { status, text } = await post_to_stand_in('/stand-in/release', {});
    if (status !== 204) {
        throw new Error(`the stand-in did not release its checks: ${status} ${text}`);
    }
}

// A command report without its bookkeeping: { ok: true, value } or { ok: false, error }.
export function outcome(report) {
    return report.ok ? { ok: true, value: report.value } : { ok: false, error: report.error };
}

// Has the chat page call `command` and returns its result: { ok: true, value } or { ok: false, error }.
export async function page_command(command, args = {}, options = {}) {
    const id = await queue_page_command(command, args);
    return wait_for_report(
        `the chat page to report the result of ${command}`,
        (report) => report.kind === 'command' && report.id === id,
        options,
    );
}
