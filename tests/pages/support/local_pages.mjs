// Serves the local pages to Chromium exactly as the program serves them. kestmor_page_dump runs the program's
// own router over its embedded page table and prints one response (status, headers with the content security
// policy, body); every request to the app's local host is answered with such a response.
//
// Chromium cannot load the shell's custom scheme, so the pages live at the http form of the app's local host,
// which is also what the policy's 'self' then stands for.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

export const APP_ORIGIN = "http://app.localhost";

const exec_file = promisify(execFile);

export async function dump_local_file(path) {
  const dump_tool = process.env.KESTMOR_PAGE_DUMP;
  if (!dump_tool) {
    throw new Error("KESTMOR_PAGE_DUMP is not set: run the page tests through ctest");
  }
  const { stdout } = await exec_file(dump_tool, [path], { maxBuffer: 64 * 1024 * 1024 });
  return JSON.parse(stdout);
}

// Routes the app's local host of one browser context to the dump tool. Returns the list into which every
// request that could not be answered is written, so that a test can fail on it.
export async function serve_local_pages(context) {
  const failures = [];
  await context.route(`${APP_ORIGIN}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    // The browser's own icon request is not one of the program's pages.
    if (path === "/favicon.ico") {
      return route.fulfill({ status: 404, body: "" });
    }
    try {
      const { status, headers, body } = await dump_local_file(path);
      await route.fulfill({ status, headers, body });
    } catch (error) {
      failures.push(`${path}: ${error.message}`);
      await route.fulfill({ status: 500, body: "" });
    }
  });
  return failures;
}
