// Runs scripts in one of the program's pages through WebKit's remote inspector: the program, built with
// KESTMOR_DEVELOPER_EXTRAS and started with WEBKIT_INSPECTOR_HTTP_SERVER, lists its pages on a small HTTP
// server, and each page takes inspector-protocol messages over a WebSocket. This is how a test makes a
// page do what the program's own scripts never do.
import { wait_for } from './harness.mjs';

// The address of the inspector server inside the sandbox (its network is the test's own).
export const INSPECTOR_ADDRESS = '127.0.0.1:9222';

// The environment that makes the program start its inspector server.
export function inspector_environment() {
    return { WEBKIT_INSPECTOR_HTTP_SERVER: INSPECTOR_ADDRESS };
}

function decode_html(text) {
    return text
        .replace(/&lt;/g, '<')
        .replace(/&gt;/g, '>')
        .replace(/&quot;/g, '"')
        .replace(/&#39;/g, "'")
        .replace(/&amp;/g, '&');
}

// The inspectable pages as { title, url, socket }: the server's front page is a table with one row a
// page, whose button opens the inspector on "ws=<host>/socket/<connection>/<target>/WebPage".
export async function inspectable_pages() {
    const response = await fetch(`http://${INSPECTOR_ADDRESS}/`);
    const html = await response.text();
    const pages = [];
    const row = new RegExp(
        '<div class="targetname">(.*?)</div><div class="targeturl">(.*?)</div>' +
            ".*?ws=' \\+ window\\.location\\.host \\+ '([^']+)'",
        'g',
    );
    for (const match of html.matchAll(row)) {
        pages.push({
            title: decode_html(match[1]),
            url: decode_html(match[2]),
            socket: `ws://${INSPECTOR_ADDRESS}${match[3]}`,
        });
    }
    return pages;
}

// How long a page may take to answer one message: a page that is being replaced may never answer, and the
// call then fails instead of waiting for good (a wait_for around it asks again, of the new page). Generous,
// against a busy machine.
const ANSWER_TIMEOUT_MS = 15000;
// How long one attempt to connect to a page waits for the page to answer.
const CONNECT_TIMEOUT_MS = 5000;

// `promise`, or a failure naming `what` once `timeout_ms` have passed without it settling.
function within(promise, timeout_ms, what) {
    let timer;
    const timed_out = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no answer within ${timeout_ms} ms from ${what}`)), timeout_ms);
    });
    return Promise.race([promise, timed_out]).finally(() => clearTimeout(timer));
}

// A connection to one page. The page-level socket speaks through the Target domain: messages for the
// page's script context are wrapped in Target.sendMessageToTarget and come back in
// Target.dispatchMessageFromTarget. A navigation may move the page's scripts to a new target, which the
// connection follows.
class InspectedPage {
    constructor(socket, target_id) {
        this.socket = socket;
        this.target_id = target_id;
        this.next_outer_id = 1;
        this.next_id = 1;
        this.pending = new Map();
        this.timers = new Set();
        socket.addEventListener('message', (event) => this.receive(JSON.parse(String(event.data))));
        // A call that a test has left unanswered (its page or program went away) stays unanswered, as it
        // would without a bound, instead of failing later on.
        socket.addEventListener('close', () => {
            this.timers.forEach((timer) => clearTimeout(timer));
            this.timers.clear();
        });
    }

    receive(message) {
        if (message.method === 'Target.didCommitProvisionalTarget') {
            this.target_id = message.params.newTargetId;
            return;
        }
        if (message.method !== 'Target.dispatchMessageFromTarget') {
            return;
        }
        const inner = JSON.parse(message.params.message);
        const waiter = this.pending.get(inner.id);
        if (waiter) {
            this.pending.delete(inner.id);
            waiter(inner);
        }
    }

    // Sends one message and answers the page's reply; with `timeout_ms`, fails when none has come by then.
    send(method, params, timeout_ms = undefined) {
        const id = this.next_id++;
        const reply = new Promise((resolve) => this.pending.set(id, resolve));
        this.socket.send(
            JSON.stringify({
                id: this.next_outer_id++,
                method: 'Target.sendMessageToTarget',
                params: { targetId: this.target_id, message: JSON.stringify({ id, method, params }) },
            }),
        );
        if (timeout_ms === undefined) {
            return reply;
        }
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                this.timers.delete(timer);
                this.pending.delete(id);
                reject(new Error(`the page did not answer ${method} within ${timeout_ms} ms`));
            }, timeout_ms);
            // An unanswered call never keeps the test's process alive by itself.
            timer.unref();
            this.timers.add(timer);
            reply.then((answer) => {
                clearTimeout(timer);
                this.timers.delete(timer);
                resolve(answer);
            });
        });
    }

    // Evaluates `expression` without waiting on any promise: for what ends the page's script context, such as a
    // navigation, after which a promise could no longer be awaited.
    async run(expression) {
        const evaluated = await this.send('Runtime.evaluate', { expression, returnByValue: true }, ANSWER_TIMEOUT_MS);
        if (evaluated.error || evaluated.result.wasThrown) {
            throw new Error(`the page could not evaluate ${expression}: ${JSON.stringify(evaluated)}`);
        }
    }

    // Evaluates `expression` (which may give a promise) in the page and returns its settled value as
    // { ok: true, value } or { ok: false, error } with the rejection's message. The promise may take as long
    // as what it waits for; with `timeout_ms`, the call fails when it has not settled by then.
    async settle(expression, { timeout_ms = undefined } = {}) {
        const wrapped = `(async () => (${expression}))().then(
            (value) => ({ ok: true, value: value ?? null }),
            (error) => ({
                ok: false,
                error: typeof error === 'string' ? error : String(error?.message ?? error),
            }))`;
        const evaluated = await this.send(
            'Runtime.evaluate',
            { expression: wrapped, objectGroup: 'e2e' },
            ANSWER_TIMEOUT_MS,
        );
        if (evaluated.error || evaluated.result.wasThrown) {
            throw new Error(`the page could not evaluate ${expression}: ${JSON.stringify(evaluated)}`);
        }
        const settled = await this.send(
            'Runtime.awaitPromise',
            { promiseObjectId: evaluated.result.result.objectId, returnByValue: true },
            timeout_ms,
        );
        if (settled.error || settled.result.wasThrown) {
            throw new Error(`the page's promise for ${expression} failed: ${JSON.stringify(settled)}`);
        }
        return settled.result.result.value;
    }

    // Closes the connection; answers once it is closed (or has had a generous while to be), after which the
    // page takes a new one.
    close() {
        const closed = new Promise((resolve) => {
            if (this.socket.readyState === WebSocket.CLOSED) {
                resolve();
            }
            this.socket.addEventListener('close', () => resolve());
        });
        this.socket.close();
        return within(closed, ANSWER_TIMEOUT_MS, 'the closing inspector socket').catch(() => undefined);
    }
}

export const is_quick_page = (url) => url === 'app://localhost/quick.html';

// One attempt to connect to `page`: its socket and the target that holds the page's scripts, which is the
// first thing the page-level socket says. The inspector serves a page one connection at a time and tells a
// second nothing while the first is still open (a test's own, closing after a reload); the attempt then
// gives up, and the caller tries again.
async function connect_to(page, what) {
    const socket = new WebSocket(page.socket);
    const first_target = new Promise((resolve, reject) => {
        socket.addEventListener('message', function first(event) {
            const message = JSON.parse(String(event.data));
            if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
                socket.removeEventListener('message', first);
                resolve(message.params.targetInfo.targetId);
            }
        });
        socket.addEventListener('error', () => reject(new Error(`the inspector socket of ${what} failed`)));
    });
    try {
        return { socket, target_id: await within(first_target, CONNECT_TIMEOUT_MS, `the inspector socket of ${what}`) };
    } catch (error) {
        socket.close();
        throw error;
    }
}

// Connects to the page whose URL `matches`; the connection closes when the test ends.
export async function inspect_page(t, what, matches, options = {}) {
    if (typeof WebSocket !== 'function') {
        throw new Error('no WebSocket in this Node.js: run it with --experimental-websocket (Node 20)');
    }
    const { socket, target_id } = await wait_for(
        `the inspector to connect to ${what}`,
        async () => {
            const page = (await inspectable_pages()).find((candidate) => matches(candidate.url));
            return page && (await connect_to(page, what));
        },
        options,
    );
    const inspected = new InspectedPage(socket, target_id);
    t.after(() => inspected.close());
    return inspected;
}
