// Pages of fixture forms in headless Chromium. The first, served by the real server (or a
// plain file server until the server is built) with the real dist/: Vue mounts on #app
// without a console error, and answers of both update routes applied through procResp
// change the page as the server meant. The second, served by a small loopback server of
// this test that records the page's posts: the start-up sequence, recreate and cookies.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_PAGE_TOOL, KIVRA_PAGE_VCLS, KIVRA_CHROMIUM.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, env, freePort, stopServer, waitForServer, watchErrors, writeTestConfig } from './harness.mjs';

const programDir = env('KIVRA_PROGRAM_DIR');
const serverExe = path.join(programDir, 'kivra-server');

let workDir;
let server;
let baseUrl;
let browserContext;
let expected;

// A copy of the program folder: the real server and dist/, a config.json of its own.
function prepareFolder(port) {
    fs.cpSync(path.join(programDir, 'dist'), path.join(workDir, 'dist'), { recursive: true });
    fs.copyFileSync(path.join(programDir, 'favicon.ico'), path.join(workDir, 'favicon.ico'));
    if (!fs.existsSync(serverExe))
        return false;
    for (const file of fs.readdirSync(programDir)) {
        if (file === 'kivra-server' || file.endsWith('.so') || file === 'kysaux' || file === 'favicon.ico')
            fs.copyFileSync(path.join(programDir, file), path.join(workDir, file));
    }
    writeTestConfig(path.join(programDir, 'config.json'), path.join(workDir, 'config.json'), port);
    return true;
}

before(async () => {
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-page-'));
    const port = await freePort();
    const realServer = prepareFolder(port);
    expected = JSON.parse(execFileSync(env('KIVRA_PAGE_TOOL'), [workDir, env('KIVRA_PAGE_VCLS')], { encoding: 'utf8' }));
    if (realServer) {
        server = spawn(path.join(workDir, 'kivra-server'), [String(port)], {
            cwd: workDir,
            env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
            stdio: 'ignore',
        });
    } else {
        server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', workDir], {
            stdio: 'ignore',
        });
    }
    console.log(`serving the fixture page with ${realServer ? 'kivra-server' : 'python3 -m http.server'}`);
    baseUrl = `http://127.0.0.1:${port}/`;
    await waitForServer(server, baseUrl + 'fixture.html');
    browserContext = await chromium.launchPersistentContext(path.join(workDir, 'profile'), {
        executablePath: env('KIVRA_CHROMIUM'),
        headless: true,
        args: chromiumArgs,
    });
});

after(async () => {
    await browserContext?.close();
    await stopServer(server);
    if (workDir)
        fs.rmSync(workDir, { recursive: true, force: true });
});

// Fetches an answer the tool wrote and hands it to the running instance's procResp.
async function applyAnswer(page, file) {
    await page.evaluate(async (name) => {
        const answer = JSON.parse(await (await fetch(name)).text());
        document.getElementById('app').__vue__.procResp(answer);
    }, file);
}

const text = (page, selector) => page.$eval(selector, (element) => element.firstChild.textContent.trim());

test('the fixture page mounts and takes both kinds of update answer', async () => {
    const page = await browserContext.newPage();
    const errors = watchErrors(page);
    await page.goto(baseUrl + 'fixture.html');
    await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true);

    assert.equal(await text(page, '#fx-button1'), expected.before);
    assert.equal(await text(page, '#fx-form2__button1'), 'Inner');
    assert.equal(await page.evaluate(() => window.kyFixtureExtra), 1);
    assert.equal(await page.evaluate(() => document.getElementById('app').__vue__.shuntflag), 0);
    assert.equal(await page.$eval('#_loading', (cover) => getComputedStyle(cover).display), 'none');
    assert.equal(await page.evaluate(() => typeof getOs() === 'number' && getCanvasId() === getCanvasId()), true);

    // Change route: only the changed statements; the title keeps its quote, backslash and tag.
    const root = await page.evaluateHandle(() => document.getElementById('app').__vue__);
    await applyAnswer(page, 'fixture-change.txt');
    await page.waitForFunction((caption) => document.querySelector('#fx-button1').firstChild.textContent.trim() === caption,
        expected.changed);
    assert.equal(await page.title(), expected.title);

    // Component route: a new component replaces the app area, and the extras run again.
    await applyAnswer(page, 'fixture-component.txt');
    await page.waitForFunction((caption) => document.querySelector('#fx-button1')?.firstChild.textContent.trim() === caption,
        expected.rebuilt);
    assert.equal(await page.evaluate((old) => document.getElementById('app').__vue__ !== old, root), true);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#app').length), 1);
    await page.waitForFunction(() => window.kyFixtureExtra === 2);
    assert.equal(await page.$eval('#fx-button1', (button) => getComputedStyle(button, '::after').content), '"!"');

    assert.deepEqual(errors, []);
    await page.close();
});

const contentTypes = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

// Serves the folder and answers "/kivra/post" as a server would, keeping every body.
function startRecordingServer(posts) {
    const answers = {
        onmouseup: { m: 'update', o: 'this.kystarted = this.clientid;' },
        mounted: { m: 'update', o: 'this.kymounted = (this.kystarted === this.clientid);' },
    };
    const recorder = http.createServer((request, response) => {
        const chunks = [];
        request.on('data', (chunk) => chunks.push(chunk));
        request.on('end', () => {
            if (request.method === 'POST' && request.url === '/kivra/post') {
                // The server unescapes a message once before reading it; the page counts on that.
                const body = JSON.parse(unescape(Buffer.concat(chunks).toString('utf8')));
                posts.push({ body, shuntflag: request.headers.shuntflag });
                response.setHeader('Content-Type', 'application/json');
                response.end(JSON.stringify(answers[body.m] ?? { m: 'ok' }));
                return;
            }
            const file = path.join(workDir, path.normalize(decodeURIComponent(request.url.split('?')[0])));
            if (!file.startsWith(workDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
                response.statusCode = 404;
                response.end();
                return;
            }
            response.setHeader('Content-Type', contentTypes[path.extname(file)] ?? 'application/octet-stream');
            fs.createReadStream(file).pipe(response);
        });
    });
    return new Promise((resolve) => recorder.listen(0, '127.0.0.1', () => resolve(recorder)));
}

test('a form with OnMouseUp and OnMouseDown reports its start-up, then its mounting once', async () => {
    const posts = [];
    const recorder = await startRecordingServer(posts);
    try {
        const page = await browserContext.newPage();
        const errors = watchErrors(page);
        const url = `http://127.0.0.1:${recorder.address().port}/fixture-startup.html`;
        await page.goto(url);
        await page.waitForFunction(() => document.getElementById('app')?.__vue__?.kymounted !== undefined);

        const vm = await page.evaluateHandle(() => document.getElementById('app').__vue__);
        // The start-up answer ran before the mounting was posted, and both reached the instance.
        assert.equal(await vm.evaluate((app) => app.kystarted), expected.startupHandle);
        assert.equal(await vm.evaluate((app) => app.kymounted), true);
        assert.equal(await page.$eval('#_loading', (cover) => getComputedStyle(cover).display), 'none');

        assert.deepEqual(posts.map((post) => post.body.m), ['onmouseup', 'mounted']);
        const [startupPost, mountedPost] = posts;
        assert.deepEqual(Object.keys(startupPost.body), ['m', 'i', 'os', 'canvasid', 'fullurl', 'ua', 'clientwidth',
            'clientheight', 'bodywidth', 'bodyheight', 'innerwidth', 'innerheight', 'screenwidth', 'screenheight',
            'availwidth', 'availheight', 'devicepixelratio', 'orientation', 'q']);
        assert.equal(startupPost.body.i, expected.startupHandle);
        assert.equal(startupPost.body.os, 1, 'headless Chromium on Linux is a desktop');
        assert.match(startupPost.body.canvasid, /^[0-9a-f]{32}$/);
        assert.equal(startupPost.body.fullurl, url);
        assert.equal(startupPost.body.ua, await page.evaluate(() => navigator.userAgent));
        assert.equal(typeof startupPost.body.innerwidth, 'number');
        // The fields as described, then the page's sequence number for the instance.
        assert.equal(startupPost.body.q, 1);
        assert.deepEqual(mountedPost.body, { m: 'mounted', i: expected.startupHandle, q: 2 });
        assert.deepEqual(posts.map((post) => post.shuntflag), ['0', '0']);

        // Cookies: an expiry is counted in hours, eight more than asked; none is a session cookie.
        await vm.evaluate((app) => {
            app.kysetcookie('kept', 'a b', 1);
            app.kysetcookie('session', 'c', 0);
        });
        assert.equal(await vm.evaluate((app) => app.kygetcookie('kept') + '|' + app.kygetcookie('session')), 'a b|c');
        const cookies = Object.fromEntries((await browserContext.cookies(url)).map((cookie) => [cookie.name, cookie]));
        assert.equal(cookies.session.expires, -1);
        assert.ok(Math.abs(cookies.kept.expires - (Date.now() / 1000 + 9 * 3600)) < 120, `expiry ${cookies.kept.expires}`);

        // Recreate stops every interval timer of the page, the form's timer among them, then
        // writes the new document.
        const timerId = await page.evaluate(() => window.timer1__tmr);
        assert.equal(typeof timerId, 'number');
        const cleared = await vm.evaluate((app) => {
            const ids = [];
            const clear = window.clearInterval.bind(window);
            window.clearInterval = (id) => { ids.push(id); clear(id); };
            app.procResp({ m: 'recreate', o: '<html><body><p id="fresh">fresh</p></body></html>' });
            return ids;
        });
        assert.ok(cleared.includes(timerId), `cleared ${cleared.length} ids`);
        assert.equal(await page.$eval('#fresh', (p) => p.textContent), 'fresh');

        assert.deepEqual(errors, []);
        await page.close();
    } finally {
        await new Promise((resolve) => recorder.close(resolve));
    }
});
