// The web views speak the language that the program decided on: a page's navigator.language follows the
// same preferred-language list (the gettext variables) as the program's own German-or-English choice.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { LANGUAGE_PAGE } from '../fixtures/stand-in-service/server.mjs';
import { launch, service_requests, wait_for_request } from './support/harness.mjs';

const cases = [
    { locale: { LANG: 'de_DE.UTF-8' }, language: 'de-DE' },
    { locale: { LANG: 'en_US.UTF-8' }, language: 'en-US' },
    { locale: { LANG: 'en_GB.UTF-8', LANGUAGE: 'de_CH:en' }, language: 'de-CH' },
];

for (const { locale, language } of cases) {
    test(`with ${JSON.stringify(locale)} a page's navigator.language is ${language}`, async (t) => {
        const environment = { LANGUAGE: null, LC_ALL: null, LC_MESSAGES: null, ...locale };
        const app = launch(t, [`kestmor:/${LANGUAGE_PAGE}`], `kestmor-${language}`, environment);
        await wait_for_request(LANGUAGE_PAGE, app);
        const report = await wait_for_request(`/language-report?${language}`, app).catch(() => null);
        const reported = service_requests()
            .filter((r) => r.target.startsWith('/language-report'))
            .map((r) => r.target);
        assert.ok(report, `expected /language-report?${language}, the page reported ${JSON.stringify(reported)}`);
        await app.stop();
    });
}
