// Pages that lose nothing, in headless Chromium against the real server: events made while
// the browser is offline wait in order and are each handled once when it is back; a post
// whose answer is lost is sent again and answered from the server's kept answer; a server
// killed with SIGKILL and started again gives the page a new instance holding what the user
// typed, for the default app and for addresses with a query; a download or a back-forward
// cache visit does not close the form, closing the page does.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_RESUME_APP, KIVRA_CHROMIUM.
//
// Every wait is for a state (an answer, a text, a file), bounded only by the test's own time, so
// that the file passes on a loaded machine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, env, freePort, stopServer, waitForServer, watchErrors, writeTestConfig } from './harness.mjs';

// The offline spell lasts until the page has tried again this often, its pauses grown to the
// longest (0.5, 1, 2, then 4 s).
const offlineTries = 6;

let workDir;
let server;
let port;
let baseUrl;
let browser;

// The server of the test's program folder on the test's port, started again after a kill.
async function startOnPort() {
    server = spawn(path.join(workDir, 'kivra-server'), [String(port)], {
        cwd: workDir,
        env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
        stdio: 'ignore',
    });
    await waitForServer(server, baseUrl + 'dist/kivra.js');
}

async function killAndRestart() {
    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGKILL');
    await ended;
    await startOnPort();
}

before(async () => {
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-resume-'));
    fs.cpSync(env('KIVRA_PROGRAM_DIR'), workDir, { recursive: true });
    fs.copyFileSync(env('KIVRA_RESUME_APP'), path.join(workDir, 'apps', 'resume.dll'));
    fs.copyFileSync(env('KIVRA_RESUME_APP'), path.join(workDir, 'apps', 'default.dll'));
    port = await freePort();
    baseUrl = `http://127.0.0.1:${port}/`;
    const config = path.join(workDir, 'config.json');
    writeTestConfig(config, config, port);
    await startOnPort();
    browser = await chromium.launch({ executablePath: env('KIVRA_CHROMIUM'), headless: true, args: chromiumArgs });
});

after(async () => {
    await browser?.close();
    await stopServer(server);
    if (workDir)
        fs.rmSync(workDir, { recursive: true, force: true });
});

// A page of its own browser context (so that it can go offline), mounted; its errors leave
// out the failed requests the test causes on purpose.
async function open(address, options = {}, on = browser) {
    const context = await on.newContext(options);
    // The test's own time bounds every wait; a loaded machine may stretch any one of them.
    context.setDefaultTimeout(0);
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(baseUrl + address);
    await mounted(page);
    const expected = (text) => /ERR_INTERNET_DISCONNECTED|ERR_CONNECTION_REFUSED|ERR_CONNECTION_RESET|ERR_FAILED|net::ERR/.test(text);
    return { context, page, errors: () => errors.filter((text) => !expected(text)) };
}

async function mounted(page) {
    await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true
        && getComputedStyle(document.getElementById('_loading')).display === 'none', null, { timeout: 0 });
}

const handleOf = (page) => page.evaluate(() => document.getElementById('app').__vue__.clientid);
const textOf = (page, id) => page.$eval(`#${id}`, (element) => element.textContent);

async function waitForText(page, id, expected) {
    await page.waitForFunction(({ id, expected }) => document.getElementById(id)?.textContent === expected,
        { id, expected }, { timeout: 0 });
}

// Waits until the file of closed forms names the handle.
async function waitForClosed(handle) {
    while (!closed().includes(handle))
        await new Promise((resolve) => setTimeout(resolve, 100));
}

// Types into an edit and moves on, as a user does; the change is posted (or waits) then.
async function type(page, id, text) {
    await page.fill(`#${id}`, text);
    await page.$eval(`#${id}`, (input) => input.blur());
}

test('events made offline wait in order and are each handled once when the network is back', async () => {
    const { context, page, errors } = await open('resume');
    let tries = 0;
    page.on('requestfailed', (request) => {
        if (request.url().endsWith('/kivra/post'))
            tries++;
    });
    await context.setOffline(true);
    await type(page, 'edit1', 'typed offline');
    for (let k = 0; k < 3; k++)
        await page.click('#button1');
    await page.waitForSelector('#kivra-reconnecting');
    assert.equal(await page.evaluate(() => window.kivraRuntime.waiting()), 4);
    // The notice lets the page be read and used.
    assert.equal(await page.$eval('#kivra-reconnecting', (box) => getComputedStyle(box).pointerEvents), 'none');
    while (tries < offlineTries)
        await page.waitForTimeout(100);
    assert.equal(await textOf(page, 'clicks'), '');
    assert.equal(await page.evaluate(() => window.kivraRuntime.waiting()), 4);

    await context.setOffline(false);
    await waitForText(page, 'clicks', '1;2;3;');
    assert.match(await textOf(page, 'seen'), /^typed offline\|\|\|/);
    await page.waitForSelector('#kivra-reconnecting', { state: 'detached' });
    // Nothing more arrives later: each click was handled once.
    await page.click('#button1');
    await waitForText(page, 'clicks', '1;2;3;4;');
    assert.deepEqual(errors(), []);
    await context.close();
});

test('a post whose answer was lost is sent again and answered from the kept answer', async () => {
    const { context, page, errors } = await open('resume');
    const numbers = [];
    let cut = false;
    await page.route('**/kivra/post', async (route) => {
        const body = route.request().postData() ?? '';
        if (!body.includes('button1'))
            return route.continue();
        numbers.push(/q%22%3A(\d+)|"q":(\d+)/.exec(body)?.slice(1).find(Boolean));
        if (cut)
            return route.continue();
        // The server handles the click; its answer is lost on the way back.
        cut = true;
        await route.fetch();
        return route.abort('connectionreset');
    });
    await page.click('#button1');
    await waitForText(page, 'clicks', '1;');
    assert.equal(numbers.length, 2);
    assert.equal(numbers[0], numbers[1], 'the click went again with its number');
    await page.click('#button1');
    await waitForText(page, 'clicks', '1;2;');
    assert.deepEqual(errors(), []);
    await context.close();
});

test('past 1,000 waiting events the newest are not kept, and the notice says so', async () => {
    const { context, page, errors } = await open('resume');
    await context.setOffline(true);
    await page.evaluate(() => {
        const vm = document.getElementById('app').__vue__;
        for (let k = 0; k < 1005; k++)
            vm.kyevent(0, 'button1', '0', 'onclick', vm.clientid);
    });
    await page.waitForFunction(() => window.kivraRuntime.waiting() === 1000);
    assert.match(await textOf(page, 'kivra-reconnecting'), /1000 actions wait; 5 later actions were not kept/);
    await context.setOffline(false);
    await page.waitForFunction(() => document.getElementById('clicks').textContent.endsWith(';1000;'), null,
        { timeout: 0 });
    const clicks = (await textOf(page, 'clicks')).split(';').filter(Boolean).map(Number);
    assert.deepEqual(clicks, Array.from({ length: 1000 }, (_, k) => k + 1));
    assert.deepEqual(errors(), []);
    await context.close();
});

test('after SIGKILL and a restart the page comes back with what was typed, for every address', async () => {
    for (const [address, query] of [['resume?x=1&q=%22', 'x=1&q=%22'], ['', ''], ['?x=1&q=%22', 'x=1&q=%22']]) {
        const { context, page, errors } = await open(address);
        const before = await handleOf(page);
        assert.equal(await textOf(page, 'query'), query, address);
        const values = ['Grüße "1"', `<b>'2'</b>`, 'drei & 3'];
        for (const [k, value] of values.entries()) {
            const changed = page.waitForResponse((r) => r.url().endsWith('/kivra/post')
                && (r.request().postData() ?? '').includes(`edit${k + 1}`));
            await type(page, `edit${k + 1}`, value);
            await changed;
        }
        const checked = page.waitForResponse((r) => r.url().endsWith('/kivra/post')
            && (r.request().postData() ?? '').includes('checkbox1'));
        await page.click('#checkbox1');
        await page.waitForFunction(() => document.getElementById('app').__vue__.checkbox1__chk === true);
        await checked;

        await killAndRestart();
        // The click finds no server and waits, or lands on the page loaded again; either way it
        // reaches the new instance after the values.
        await page.click('#button1');
        await waitForText(page, 'seen', `${values.join('|')}|checked|-1|2024-05-01`);
        await mounted(page);
        assert.notEqual(await handleOf(page), before, address);
        assert.equal(page.url(), baseUrl + address);
        assert.equal(await textOf(page, 'query'), query, address);
        assert.equal(await textOf(page, 'clicks'), '1;', address);
        for (const [k, value] of values.entries())
            assert.equal(await page.$eval(`#edit${k + 1}`, (input) => input.value), value, address);
        assert.deepEqual(errors(), [], address);
        await context.close();
    }
});

const closed = () => {
    const file = path.join(workDir, 'closed.txt');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
};

test('a download or a back-forward visit leaves the form open; closing the page closes it', async () => {
    // A browser of its own with the back-forward cache, which the driver switches off by default.
    const cached = await chromium.launch({ executablePath: env('KIVRA_CHROMIUM'), headless: true, args: chromiumArgs,
        ignoreDefaultArgs: ['--disable-back-forward-cache'] });
    const { context, page, errors } = await open('resume', { acceptDownloads: true }, cached);
    const handle = String(await handleOf(page));
    await page.route('**/report.bin', (route) => route.fulfill({
        status: 200,
        headers: { 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment; filename="report.bin"' },
        body: 'report',
    }));
    const download = page.waitForEvent('download');
    await page.evaluate(() => { window.location.href = '/report.bin'; });
    await download;
    await page.click('#button1');
    await waitForText(page, 'clicks', '1;');
    assert.ok(!closed().includes(handle), 'a download closed the form');

    await page.evaluate(() => {
        window.addEventListener('pageshow', (e) => { window.kyRestored = e.persisted; });
    });
    await page.goto(baseUrl + 'dist/kivra.js');
    // A page back from the cache fires no load event.
    await page.goBack({ waitUntil: 'commit' });
    await page.waitForFunction(() => window.kyRestored === true, null, { timeout: 0 });
    // A closed form would have made the click land on a fresh instance, which counts from 1.
    await page.click('#button1');
    await waitForText(page, 'clicks', '1;2;');
    assert.ok(!closed().includes(handle), 'a back-forward visit closed the form');

    const live = String(await handleOf(page));
    await page.close({ runBeforeUnload: true });
    await waitForClosed(live);
    assert.deepEqual(errors(), []);
    await context.close();
    await cached.close();
});
