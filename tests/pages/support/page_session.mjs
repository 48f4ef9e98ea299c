// One browser context with one page of the program, its served bytes and policy, and a record of everything
// that must fail a test: policy violations, uncaught script errors and local files that could not be served.
import assert from "node:assert/strict";
import { serve_local_pages } from "./local_pages.mjs";
import { ServiceStub } from "./service_stub.mjs";

// Options: `locale` for the browser context; `language` replaces navigator.language with the given value
// (undefined included) for languages a browser context cannot be given.
export async function open_session(browser, options = {}) {
  const context = await browser.newContext(options.locale ? { locale: options.locale } : {});
  context.setDefaultTimeout(10_000);
  const problems = [];
  const load_failures = await serve_local_pages(context);
  const service = new ServiceStub();
  await service.attach(context);

  await context.exposeBinding("__kestmorTestProblem", (_source, text) => problems.push(text));
  await context.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      window.__kestmorTestProblem(`policy violation: ${event.violatedDirective} blocked ${event.blockedURI}`);
    });
  });
  if ("language" in options) {
    await context.addInitScript(({ language }) => {
      Object.defineProperty(Navigator.prototype, "language", { configurable: true, get: () => language });
    }, { language: options.language });
  }

  const page = await context.newPage();
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error" && /Content Security Policy/i.test(message.text())) {
      problems.push(`console: ${message.text()}`);
    }
  });
  return { context, page, service, problems, load_failures };
}

// Runs `body` with a fresh session and fails the test on any recorded problem, then closes the context.
export async function with_session(browser, options, body) {
  const session = await open_session(browser, options);
  try {
    await body(session);
    assert.deepEqual(session.load_failures, [], "every local file was served");
    assert.deepEqual(session.problems, [], "no policy violation and no script error");
  } finally {
    await session.context.close();
  }
}
