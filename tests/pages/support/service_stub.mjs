// Stands in for the service origin inside one browser context. Page loads (navigations) get a small page;
// every other request is recorded as a check and answered by the stub's current behaviour, or held until the
// test answers it.
export const SERVICE_ORIGIN = "https://kestmor.test";

export class ServiceCheck {
  #route;

  constructor(route) {
    this.#route = route;
    this.path = new URL(route.request().url()).pathname;
    this.method = route.request().method();
  }

  answer(status = 200) {
    return this.#route.fulfill({ status, contentType: "text/plain", body: "User-agent: *\n" });
  }

  // A network failure; "internetdisconnected" is what Chromium reports while it is offline.
  fail(reason = "failed") {
    return this.#route.abort(reason);
  }
}

export class ServiceStub {
  #context = null;
  #offline = false;
  #arrivals = [];

  // "answer" (with `status`), "fail" or "hold".
  behaviour = "answer";
  status = 200;
  checks = [];
  navigations = [];

  async attach(context) {
    this.#context = context;
    await context.route(`${SERVICE_ORIGIN}/**`, (route) => this.#handle(route));
  }

  // Takes the whole context off the network: the browser reports offline and the service cannot be reached.
  async set_offline(offline) {
    this.#offline = offline;
    await this.#context.setOffline(offline);
  }

  // Resolves with the n-th check (counting from 1) once it has arrived.
  wait_for_check(n) {
    if (this.checks.length >= n) {
      return Promise.resolve(this.checks[n - 1]);
    }
    return new Promise((resolve) => this.#arrivals.push({ n, resolve }));
  }

  #handle(route) {
    const request = route.request();
    if (request.isNavigationRequest()) {
      this.navigations.push(new URL(request.url()).pathname);
      return route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>Chat</title>" });
    }
    const check = new ServiceCheck(route);
    this.checks.push(check);
    this.#arrivals = this.#arrivals.filter(({ n, resolve }) => {
      if (n !== this.checks.length) return true;
      resolve(check);
      return false;
    });
    if (this.#offline) return check.fail("internetdisconnected");
    if (this.behaviour === "answer") return check.answer(this.status);
    if (this.behaviour === "fail") return check.fail();
    return undefined;
  }
}
