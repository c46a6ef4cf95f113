// The page's disconnect notice, in headless Chromium against the real server: a page whose
// server goes away shows the configured disconnect text, and says it to a screen reader, once
// the server has not answered for the reconnect window (disconnect_after, short here), while it
// goes on trying; when the server answers again the notice goes and what waited is handled.
// The server is either killed (its port refuses) or stopped (its port takes the page's
// requests and nothing answers them).
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_RESUME_APP, KIVRA_CHROMIUM.
//
// Every wait is for a state (a text shown or gone), bounded only by the test's own time, so
// that the file passes on a loaded machine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, env, startServer, stopServer, watchErrors } from './harness.mjs';

// Quotes, a backslash and markup, which the page's script and the notice must carry as text.
const disconnectText = 'Lost the "server" \\ <b>wait</b> — ausgefallen';

let workDir;
let browser;

before(async () => {
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-disconnect-'));
    fs.cpSync(env('KIVRA_PROGRAM_DIR'), workDir, { recursive: true });
    fs.copyFileSync(env('KIVRA_RESUME_APP'), path.join(workDir, 'apps', 'resume.dll'));
    browser = await chromium.launch({ executablePath: env('KIVRA_CHROMIUM'), headless: true, args: chromiumArgs });
});

after(async () => {
    await browser?.close();
    if (workDir)
        fs.rmSync(workDir, { recursive: true, force: true });
});

const notice = '.el-notification';

const cases = [
    { how: 'killed', signal: 'SIGKILL', comesBack: null },
    { how: 'stopped', signal: 'SIGSTOP', comesBack: 'SIGCONT' },
];

for (const c of cases) {
    test(`a page whose server is ${c.how} shows the configured disconnect text past the reconnect window`, async () => {
        const { server, baseUrl } = await startServer(workDir, { disconnect: disconnectText, disconnect_after: 1 });
        const context = await browser.newContext();
        // The test's own time bounds every wait; a loaded machine may stretch any one of them.
        context.setDefaultTimeout(0);
        try {
            const page = await context.newPage();
            const errors = watchErrors(page);
            await page.goto(baseUrl + 'resume');
            await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true
                && getComputedStyle(document.getElementById('_loading')).display === 'none');

            server.kill(c.signal);
            // The page's timer ticks on; the click waits behind what the server does not answer.
            await page.click('#button1');
            await page.waitForSelector(notice, { state: 'visible' });
            assert.equal(await page.$eval(`${notice} .el-notification__title`, (e) => e.textContent), 'Info');
            assert.equal(await page.$eval(`${notice} .el-notification__content`, (e) => e.textContent.trim()),
                disconnectText);
            await page.waitForFunction((text) => document.getElementById('kivra__alert')?.textContent === text,
                disconnectText);
            assert.equal(await page.$eval('#kivra__alert', (e) => e.getAttribute('role')), 'alert');
            assert.equal(await page.$$eval(notice, (shown) => shown.length), 1, 'one notice, however long it waits');

            if (c.comesBack) {
                server.kill(c.comesBack);
                await page.waitForFunction(() => document.getElementById('clicks')?.textContent === '1;');
                await page.waitForSelector(notice, { state: 'detached' });
                const expected = /net::ERR|ERR_CONNECTION|ERR_EMPTY_RESPONSE/;
                assert.deepEqual(errors.filter((text) => !expected.test(text)), []);
            }
        } finally {
            await context.close();
            // A stopped server takes SIGTERM once it runs again.
            if (server.exitCode === null && server.signalCode === null)
                server.kill('SIGCONT');
            await stopServer(server);
        }
    });
}
