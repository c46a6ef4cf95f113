// A click on a handler that loops for ever, its tab then left open, in headless Chromium against
// the real server: the watchdog starts the server again in place once; the page, whose click
// got no answer, sends it again and learns that it stopped the server, so it never sends it
// again (to its instance or a recreated one), shows the failure as a failed handler is shown,
// and stays usable; another page's click works.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_HANG_APP, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openAppPage, serveProgramCopy, waitForFreshInstance } from './harness.mjs';

// What the requirement names: the tab stays open this long after the click.
const leftOpenMs = 2 * 60 * 1000;

let server;
let baseUrl;
let browser;
serveProgramCopy('replay', {
    apps: { 'hang.dll': 'KIVRA_HANG_APP' },
    // A short handler_timeout, so that a loop of restarts would show many times over.
    prepare: (site) => {
        const file = path.join(site.programDir, 'config.json');
        const config = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
        fs.writeFileSync(file, JSON.stringify({ ...config, handler_timeout: 2 }, null, 2), { mode: 0o600 });
    },
    onReady: (served) => ({ server, baseUrl, browser } = served),
});

const restarts = () => (server.errorText.match(/starting the server again/g) ?? []).length;
const clientidOf = (page) => page.evaluate(() => document.getElementById('app').__vue__.clientid);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForText(page, id, expected) {
    await page.waitForFunction(({ id, expected }) => document.getElementById(id)?.textContent === expected,
        { id, expected }, { timeout: 0 });
}

test('a looping handler clicked once restarts the server once, however long its tab stays open', async () => {
    const other = await openAppPage(browser, baseUrl + 'demo');
    const otherBefore = await clientidOf(other.page);
    const { page } = await openAppPage(browser, baseUrl + 'hang');
    // The fixture places its controls on top of each other; the click goes to the button.
    await page.dispatchEvent('#button2', 'click');
    const clicked = Date.now();

    // The page comes back on a fresh instance and shows the failure as a failed handler's box;
    // a second restart on the way fails at once.
    const failureShown = () => page.evaluate(() => document.querySelector('.el-message-box__message')?.textContent
        === 'The server could not complete this action.').catch(() => false);
    while (!await failureShown()) {
        assert.ok(restarts() <= 1, server.errorText);
        await sleep(200);
    }
    assert.equal(restarts(), 1, server.errorText);
    assert.match(server.errorText, /app hang\.dll, form Form1, component Button2, event onclick/);

    // The tab stays open: nothing it does stops the server again.
    while (Date.now() - clicked < leftOpenMs) {
        assert.equal(restarts(), 1, server.errorText);
        await sleep(1000);
    }
    assert.equal(restarts(), 1, server.errorText);
    assert.equal(server.exitCode, null);

    // The page is usable: the box closes, the page is on line and nothing of it waits.
    await page.click('.el-message-box__btns button');
    await page.waitForSelector('.el-message-box', { state: 'hidden' });
    assert.equal(await page.evaluate(() => window.kivraRuntime.offline()), false);
    assert.equal(await page.evaluate(() => window.kivraRuntime.waiting()), 0);
    assert.equal(await page.$('#kivra-reconnecting'), null);
    assert.equal(await page.$eval('#label1', (label) => label.textContent), 'Alive');

    // The other page lost its instance with the restart; it has come back (on its timer's tick,
    // or on this click) and its click works.
    await other.page.click('#button1');
    await waitForFreshInstance(other.page, otherBefore);
    const counted = Number(/^Clicked (\d+)$/.exec(await other.page.$eval('#label1', (l) => l.textContent))?.[1] ?? 0);
    await other.page.click('#button1');
    await waitForText(other.page, 'label1', `Clicked ${counted + 1}`);
    assert.equal(restarts(), 1, server.errorText);
    await page.close();
    await other.page.close();
});
