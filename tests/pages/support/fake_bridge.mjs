// A stand-in for the shell's command bridge (`window.__kestmorIpc`) inside one browser context. It records
// every call and answers from a table of replies by command name:
//   { result: value }   the call resolves with value
//   { error: text }     the call rejects with text
//   { hold: true }      the call waits until the test releases it
// A command missing from the table resolves with null, as the host's commands without a result do.
// The table can be changed from the test while the page runs, and a reply can be queued for the next call only.
// A rejected call that the page leaves unhandled reaches the session as a page error and fails the test.
export async function install_fake_bridge(context, answers = {}) {
  await context.addInitScript((table) => {
    const standing = { ...table };
    const queued = {};
    const held = [];
    const calls = [];
    const settle = (reply, resolve, reject) => {
      if ("error" in reply) reject(reply.error);
      else resolve(structuredClone(reply.result ?? null));
    };
    window.__kestmorTestBridge = {
      calls,
      answer(command, reply) {
        standing[command] = reply;
      },
      answer_once(command, reply) {
        (queued[command] ??= []).push(reply);
      },
      // Settles the oldest held call of `command` with `reply`; false when none is waiting.
      release(command, reply) {
        const index = held.findIndex((call) => call.command === command);
        if (index < 0) return false;
        const [call] = held.splice(index, 1);
        settle(reply, call.resolve, call.reject);
        return true;
      },
    };
    window.__kestmorIpc = {
      invoke(command, args) {
        calls.push({ command, args: args === undefined ? "(none)" : structuredClone(args) });
        const reply = queued[command]?.shift() ?? standing[command] ?? { result: null };
        return new Promise((resolve, reject) => {
          if (reply.hold) held.push({ command, resolve, reject });
          else settle(reply, resolve, reject);
        });
      },
    };
  }, answers);
}

export function bridge_calls(page) {
  return page.evaluate(() => window.__kestmorTestBridge.calls);
}

// The names of the commands called so far, in order.
export async function called_commands(page) {
  return (await bridge_calls(page)).map((call) => call.command);
}

export function answer_once(page, command, reply) {
  return page.evaluate(([name, value]) => window.__kestmorTestBridge.answer_once(name, value), [command, reply]);
}

export function answer(page, command, reply) {
  return page.evaluate(([name, value]) => window.__kestmorTestBridge.answer(name, value), [command, reply]);
}

export async function release(page, command, reply) {
  const released = await page.evaluate(
    ([name, value]) => window.__kestmorTestBridge.release(name, value),
    [command, reply],
  );
  if (!released) throw new Error(`no held call of ${command} to release`);
}
