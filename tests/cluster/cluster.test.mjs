// Several servers behind nginx, all on loopback. scripts/cluster starts two servers and
// nginx in front; 40 pages opened through nginx are driven by clicks as the page script
// posts them, and each must keep answering from its own instance. Each server's metrics page
// must count exactly that load. Then one server is killed with SIGKILL: its pages get fresh
// instances through the recreate route (emulated pages and a real Chromium page alike), the
// other server's pages never notice, and scripts/cluster starts the dead server again.
// Last, kysupstreams against a real nginx: a server it hears is added and nginx reloaded
// once, a server that falls silent is dropped and nginx reloaded again.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_ROOT, KIVRA_NGINX, KIVRA_CHROMIUM.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, env, freePort, waitForFreshInstance, watchErrors } from '../browser/harness.mjs';

const programDir = env('KIVRA_PROGRAM_DIR');
const root = env('KIVRA_ROOT');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until check answers something true; fails after the bound (a broken run, not a timing).
async function until(what, check, bound = 60000) {
    const end = Date.now() + bound;
    for (;;) {
        const value = await check();
        if (value)
            return value;
        if (Date.now() > end)
            throw new Error(`gave up waiting for ${what}`);
        await sleep(100);
    }
}

// Ends each child that still runs, the last started first, and waits until it has gone.
async function stopAll(children) {
    for (const child of [...children].reverse()) {
        if (child.exitCode === null && child.signalCode === null) {
            const ended = new Promise((resolve) => child.once('exit', resolve));
            child.kill('SIGTERM');
            await ended;
        }
    }
}

const started = [];
after(() => stopAll(started));

// What the page script posts, as the page posts it.
const browserEscape = (text) => text.replace(/[^A-Za-z0-9@*_+\-./]/g,
    (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
const startupReport = (handle, url) => `{"m":"onmouseup","i":${handle},"os":3,"canvasid":"c1","fullurl":"${url}",`
    + '"ua":"test","clientwidth":1000,"clientheight":700,"bodywidth":1000,"bodyheight":700,"innerwidth":1000,'
    + '"innerheight":700,"screenwidth":1280,"screenheight":800,"availwidth":1280,"availheight":780,'
    + '"devicepixelratio":1,"orientation":"undefined"}';

async function postMessage(base, body, shuntflag) {
    const response = await fetch(base + 'kivra/post', {
        method: 'POST',
        headers: { shuntflag: String(shuntflag), 'content-type': 'application/x-www-form-urlencoded' },
        body,
    });
    assert.equal(response.status, 200);
    return JSON.parse(await response.text());
}

const pageFacts = (html) => ({
    handle: /clientid:(\d+)/.exec(html)?.[1],
    shuntflag: /shuntflag:(-?\d+)/.exec(html)?.[1],
});

// A page as its script drives it: opened, reported, clicked one click at a time.
class EmulatedPage {
    constructor(base) {
        this.base = base;
        this.url = base + 'demo';
        this.recreated = 0;
    }

    async open() {
        const response = await fetch(this.url);
        assert.equal(response.status, 200);
        this.adopt(await response.text());
        const answer = await postMessage(this.base, startupReport(this.handle, this.url), this.shuntflag);
        assert.equal(answer.m, 'update');
    }

    adopt(html) {
        Object.assign(this, pageFacts(html));
        assert.ok(this.handle && this.shuntflag, 'a page with its handle and shunt flag');
        this.clicks = 0;
    }

    // One click; when the instance is gone the page reports itself again, as the answer's
    // script has it do, and takes the recreated page.
    async click() {
        const message = `{"m":"event","i":${this.handle},"c":"button1","v":"0","e":"onclick"}`;
        const answer = await postMessage(this.base, browserEscape(message), this.shuntflag);
        assert.equal(answer.m, 'update');
        if (answer.o.includes('{"m":"onmouseup"')) {
            const recreated = await postMessage(this.base, startupReport(this.handle, this.url), this.shuntflag);
            assert.equal(recreated.m, 'recreate');
            this.adopt(recreated.o);
            this.recreated++;
            return this.click();
        }
        this.clicks++;
        assert.ok(answer.o.includes(`Clicked ${this.clicks}`), `click ${this.clicks} of ${this.handle}: ${answer.o}`);
    }
}

function metricsOf(text) {
    const figures = {};
    for (const line of text.split('\n'))
        if (line && !line.startsWith('#')) {
            const at = line.lastIndexOf(' ');
            figures[line.slice(0, at)] = Number(line.slice(at + 1));
        }
    return figures;
}

async function scrape(url, headers = {}) {
    const response = await fetch(url + 'kivra/metrics', { headers });
    return { status: response.status, figures: response.status === 200 ? metricsOf(await response.text()) : null };
}

// An upload that declares more than the limit, straight to a server: refused before its body.
function oversizedUpload(port) {
    return new Promise((resolve, reject) => {
        const request = http.request({ host: '127.0.0.1', port, method: 'POST', path: '/upload',
            headers: { 'content-length': 61 * 1024 * 1024 + 1, 'content-type': 'multipart/form-data; boundary=b' } });
        request.on('response', (response) => { response.resume(); resolve(response.statusCode); });
        request.on('error', reject);
        request.flushHeaders();
    });
}

// A form posted to the form handler from a local address of its own; answers the page, which
// names the client's address.
function formFrom(localAddress, port, headers) {
    return new Promise((resolve, reject) => {
        const request = http.request({ host: '127.0.0.1', port, localAddress, method: 'POST', path: '/cgi-bin/FormHandler',
            headers: { ...headers, 'content-type': 'application/x-www-form-urlencoded' } });
        request.on('response', (response) => {
            let text = '';
            response.setEncoding('utf8');
            response.on('data', (data) => { text += data; });
            response.on('end', () => resolve(text));
        });
        request.on('error', reject);
        request.end('FirstName=Ann&LastName=Lee');
    });
}

test('pages behind nginx keep their instances, and a killed server costs only its own pages', async () => {
    const cluster = spawn(path.join(root, 'scripts', 'cluster'),
        ['--no-build', '--program', programDir, '--set', 'connectionstring=""', '2'],
        { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
    started.push(cluster);
    let output = '';
    cluster.stdout.on('data', (data) => { output += data; });
    const servers = () => {
        const found = {};
        for (const match of output.matchAll(/server (\d+): pid (\d+), (http:\S+)/g))
            found[match[1]] = { pid: Number(match[2]), url: match[3] };
        return found;
    };
    const nginx = (await until('the cluster', () => /open (http:\S+\/)demo/.exec(output)))[1];
    const before = servers();
    assert.deepEqual(Object.keys(before).sort(), ['1', '2']);

    // 40 pages through nginx, then three clicks on each.
    const pages = Array.from({ length: 40 }, () => new EmulatedPage(nginx));
    await Promise.all(pages.map((page) => page.open()));
    await Promise.all(pages.map(async (page) => {
        for (let i = 0; i < 3; i++)
            await page.click();
    }));
    const onServer = (k) => pages.filter((page) => page.shuntflag === k);
    assert.ok(onServer('1').length > 0 && onServer('2').length > 0, 'both servers got pages');
    assert.equal(onServer('1').length + onServer('2').length, 40);
    assert.ok(pages.every((page) => page.recreated === 0 && page.clicks === 3));

    // Each server's figures are the load it was sent: one page, one report and three clicks
    // per page it holds; one refused upload on server 1 only.
    assert.ok([403, 413].includes(await oversizedUpload(new URL(before['1'].url).port)));
    for (const k of ['1', '2']) {
        const count = onServer(k).length;
        const { status, figures } = await scrape(before[k].url);
        assert.equal(status, 200);
        assert.equal(figures.kivra_instances, count, `instances on server ${k}`);
        assert.equal(figures['kivra_messages_total{kind="event"}'], 3 * count);
        assert.equal(figures['kivra_messages_total{kind="onmouseup"}'], count);
        assert.equal(figures['kivra_messages_total{kind="heart"}'], 0);
        assert.equal(figures['kivra_requests_total{kind="message"}'], 4 * count);
        assert.equal(figures['kivra_requests_total{kind="page"}'], count);
        assert.equal(figures['kivra_uploads_refused_total'], k === '1' ? 1 : 0);
        assert.equal(figures['kivra_requests_total{kind="refused"}'], k === '1' ? 1 : 0);
        const answered = ['page', 'file', 'message', 'post', 'refused']
            .reduce((sum, kind) => sum + figures[`kivra_requests_total{kind="${kind}"}`], 0);
        assert.equal(figures['kivra_answer_seconds_count'], answered);
        assert.equal(figures['kivra_answer_seconds_bucket{le="+Inf"}'], answered);
        assert.ok(figures['kivra_answer_seconds_bucket{le="0.0005"}'] <= figures['kivra_answer_seconds_bucket{le="5"}']);
        assert.ok(figures.kivra_open_connections >= 1);
        assert.ok(figures.process_resident_memory_bytes > 10 * 1024 * 1024);
    }
    // Not through nginx, nor for a request a proxy forwarded.
    assert.equal((await scrape(nginx)).status, 403);
    assert.equal((await fetch(nginx + '%6Bivra//metrics')).status, 403);
    // Nor the restart, however its path is written.
    for (const [target, status] of [['__restart', 403], ['%5F_restart', 403], ['%255F%255Frestart', 400]])
        assert.equal((await fetch(nginx + target)).status, status, target);
    assert.equal((await scrape(before['2'].url, { 'x-forwarded-for': '203.0.113.9' })).status, 403);

    // The servers take the client's address from nginx, whatever the client wrote itself.
    for (const headers of [{}, { 'x-forwarded-for': '203.0.113.9', 'x-real-ip': '203.0.113.9' }]) {
        const body = await formFrom('127.0.0.3', new URL(nginx).port, headers);
        assert.ok(body.includes('Lee@127.0.0.3'), body);
    }

    // A real page on each server. Which server nginx gives a new page depends on the requests
    // its workers passed on before, so each page's first request names the server it is
    // meant for, as a page's own requests do; the page's later requests carry its own flag.
    const browser = await chromium.launch({ executablePath: env('KIVRA_CHROMIUM'), headless: true, args: chromiumArgs });
    try {
        const real = {};
        for (const k of ['1', '2']) {
            const page = await browser.newPage();
            const errors = watchErrors(page);
            const steer = (route) => route.continue({ headers: { ...route.request().headers(), shuntflag: k } });
            await page.route(nginx + 'demo', steer);
            await page.goto(nginx + 'demo');
            await page.unroute(nginx + 'demo', steer);
            await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true
                && getComputedStyle(document.getElementById('_loading')).display === 'none');
            const flag = String(await page.evaluate(() => document.getElementById('app').__vue__.shuntflag));
            assert.equal(flag, k, 'the page is held by the server its first request named');
            real[k] = { page, errors };
        }
        assert.ok(real['1'] && real['2'], 'a real page on each server');
        const clickAndSee = async ({ page }, count) => {
            await page.click('#button1');
            await page.waitForFunction((text) => document.getElementById('label1')?.textContent === text,
                `Clicked ${count}`);
        };
        await clickAndSee(real['1'], 1);
        await clickAndSee(real['2'], 1);
        const oldHandle = await real['1'].page.evaluate(() => document.getElementById('app').__vue__.clientid);

        const victims = onServer('1');
        const survivors = onServer('2');
        process.kill(before['1'].pid, 'SIGKILL');

        // The dead server's pages come back with fresh instances; the others go on counting.
        await Promise.all(pages.map((page) => page.click()));
        for (const page of survivors)
            assert.ok(page.recreated === 0 && page.clicks === 4, `page ${page.handle} of server 2 noticed`);
        for (const page of victims)
            assert.ok(page.recreated === 1 && page.clicks === 1, `page of server 1 now ${page.handle}`);

        // In the browser: the first event that finds the instance gone (the click, or a tick of
        // the demo's timer before it) brings the recreated page, which the next click drives.
        await Promise.all([
            real['1'].page.waitForResponse((response) => response.url().endsWith('/kivra/post')
                && (response.request().postData() ?? '').includes('button1')),
            real['1'].page.click('#button1'),
        ]);
        // Read the count only once the click carried to the fresh instance has been answered.
        await waitForFreshInstance(real['1'].page, oldHandle);
        const counted = await real['1'].page.$eval('#label1', (label) => Number(/^Clicked (\d+)$/.exec(label.textContent)?.[1] ?? 0));
        assert.ok(counted <= 1);
        await clickAndSee(real['1'], counted + 1);
        await clickAndSee(real['2'], 2);
        assert.deepEqual(real['2'].errors, []);
    } finally {
        await browser.close();
    }

    // scripts/cluster started the dead server again.
    await until('server 1 to start again', () => /server 1 ended; starting it again/.test(output)
        && servers()['1'].pid !== before['1'].pid);
    const again = await fetch(servers()['1'].url + 'demo');
    assert.equal(again.status, 200);
    assert.ok(pageFacts(await again.text()).shuntflag === '1');
});

test('kysupstreams adds a server it hears and drops one that falls silent, reloading nginx only then', async () => {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-upstreams-'));
    fs.chmodSync(work, 0o755);
    // A stand-in server on 127.0.0.2, announced from there: the servers of other runs on
    // this machine announce themselves from 127.0.0.1, and are not let in.
    const backend = http.createServer((request, response) => response.end(`backend ${request.headers.shuntflag ?? ''}`));
    const sender = dgram.createSocket('udp4');
    // nginx and kysupstreams write into the folder until they end: they go before it does.
    const ownProcesses = [];
    try {
        await new Promise((resolve) => backend.listen(0, '127.0.0.2', resolve));
        const backendPort = backend.address().port;
        const basePort = backendPort - 1;
        const upstreams = path.join(work, 'upstreams.conf');
        const tool = spawn(path.join(programDir, 'kysupstreams'), ['--upstreams', upstreams, '--broadcast', '127.255.255.255',
            '--base-port', String(basePort), '--allow', '127.0.0.2', '--silence', '2', '--nginx-pid', path.join(work, 'nginx.pid')],
        { stdio: ['ignore', 'ignore', 'inherit'] });
        started.push(tool);
        ownProcesses.push(tool);
        await until('the first upstream file', () => fs.existsSync(upstreams));

        const nginxPort = await freePort();
        const conf = spawn(path.join(root, 'deploy', 'kivra-nginx-conf'), ['--listen', `127.0.0.1:${nginxPort}`,
            '--program', programDir, '--prefix', work, '--upstreams', upstreams, '--workers', '1', '--foreground'],
        { stdio: ['ignore', 'pipe', 'inherit'] });
        let text = '';
        conf.stdout.on('data', (data) => { text += data; });
        assert.equal(await new Promise((resolve) => conf.once('exit', resolve)), 0);
        fs.writeFileSync(path.join(work, 'nginx.conf'), text);
        const nginx = spawn(env('KIVRA_NGINX'), ['-p', work, '-c', path.join(work, 'nginx.conf'), '-e', path.join(work, 'error.log')],
            { stdio: 'ignore' });
        started.push(nginx);
        ownProcesses.push(nginx);
        const nginxUrl = `http://127.0.0.1:${nginxPort}/`;
        await until('nginx', async () => (await fetch(nginxUrl).catch(() => null))?.status === 502);
        const reloads = () => (fs.readFileSync(path.join(work, 'error.log'), 'utf8').match(/SIGHUP/g) ?? []).length;

        await new Promise((resolve) => sender.bind(0, '127.0.0.2', resolve));
        sender.setBroadcast(true);
        const status = Buffer.from(`{"port":${backendPort},"processid":4242}`);
        const announce = setInterval(() => sender.send(status, 3027, '127.255.255.255'), 200);
        try {
            await until('the server in the file', () => fs.readFileSync(upstreams, 'utf8').includes(`127.0.0.2:${backendPort};`));
            await until('the reload', () => reloads() === 1);
            // The reload ends the old worker, and with it the kept-alive connection of the
            // polls before: a request sent on it as it closes fails, and the next one goes anew.
            await until('nginx to use it', async () => (await fetch(nginxUrl).then((r) => r.text()).catch(() => null)) === 'backend ');
            const routed = await fetch(nginxUrl + 'kivra/post', { method: 'POST', headers: { shuntflag: '1' }, body: '{}' });
            assert.equal(await routed.text(), 'backend 1');
            // Hearing it again changes nothing.
            await sleep(1500);
            assert.equal(reloads(), 1);
        } finally {
            clearInterval(announce);
        }
        await until('the silent server to go', () => !fs.readFileSync(upstreams, 'utf8').includes(`127.0.0.2:${backendPort}`));
        await until('the second reload', () => reloads() === 2);
    } finally {
        sender.close();
        backend.close();
        await stopAll(ownProcesses);
        fs.rmSync(work, { recursive: true, force: true });
    }
});
