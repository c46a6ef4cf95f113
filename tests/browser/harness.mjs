// What the browser tests share: a free loopback port, a server process to wait for, the
// test's config.json, Chromium's flags, the collection of a page's errors, and a test file's
// whole setting (a copy of the program folder served and a browser to open it in).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const chromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A setting the test's CMake registration passes in; a missing one fails the test by name.
export function env(name) {
    const value = process.env[name];
    if (!value)
        throw new Error(`${name} is not set`);
    return value;
}

export function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.once('error', reject);
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

// Waits until url answers, failing early when the server process has ended.
export async function waitForServer(server, url) {
    for (let attempt = 0; attempt < 150; attempt++) {
        if (server.exitCode !== null)
            throw new Error(`the server ended with ${server.exitCode}`);
        try {
            if ((await fetch(url)).ok)
                return;
        } catch {
            // not listening yet
        }
        await new Promise((resolve) => setTimeout(resolve, 200));
    }
    throw new Error(`nothing served ${url}`);
}

// Ends the server process that the test started, as SIGTERM does (an orderly exit), and
// waits for it.
export async function stopServer(server) {
    // A process ended by a signal has no exit code, but its signal.
    if (!server || server.exitCode !== null || server.signalCode !== null)
        return;
    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    await ended;
}

// The shipped config.json (when there is one) with the test's port, listening on loopback
// only, broadcasting on the loopback broadcast address, and never restarting at night (a
// run between 01:00 and 04:59 would otherwise lose its server once no instance is alive).
// Keys of extra are set on top.
export function writeTestConfig(shipped, target, port, extra = {}) {
    const config = fs.existsSync(shipped) ? JSON.parse(fs.readFileSync(shipped, 'utf8')) : {};
    Object.assign(config, { port, broadcast: '127.255.255.255', listen: '127.0.0.1', nightrestart: 0 }, extra);
    fs.writeFileSync(target, JSON.stringify(config, null, 2), { mode: 0o600 });
}

// Collects every console error, uncaught exception and failed request of the page.
export function watchErrors(page) {
    const errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error')
            errors.push(`console: ${message.text()} (${message.location().url ?? ''})`);
    });
    page.on('pageerror', (error) => errors.push(`page: ${error.message}`));
    page.on('response', (response) => {
        if (response.status() >= 400)
            errors.push(`http ${response.status()}: ${response.url()}`);
    });
    return errors;
}

// Opens an app's page in browser and waits until its start-up answer has been applied; the
// page comes with the list of its errors (watchErrors).
export async function openAppPage(browser, url) {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true
        && getComputedStyle(document.getElementById('_loading')).display === 'none');
    return { page, errors };
}

// Starts the server of a program folder (a copy the test owns) on a free loopback port with
// the test's config.json (and the extra keys), and waits until it serves; answers the process
// and its base URL. The process's standard error, where its notices go, piles up in
// server.errorText.
export async function startServer(programDir, extra = {}) {
    const port = await freePort();
    const config = path.join(programDir, 'config.json');
    writeTestConfig(config, config, port, extra);
    const server = spawn(path.join(programDir, 'kivra-server'), [String(port)], {
        cwd: programDir,
        env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
        stdio: ['ignore', 'ignore', 'pipe'],
    });
    server.errorText = '';
    server.stderr.setEncoding('utf8');
    server.stderr.on('data', (text) => { server.errorText += text; });
    const baseUrl = `http://127.0.0.1:${port}/`;
    await waitForServer(server, baseUrl + 'dist/kivra.js');
    return { server, baseUrl };
}

// The setting most browser test files share, as before and after hooks of the file: the
// program folder copied into a fresh temporary folder named after name (at below, a relative
// path inside it, when the copy's place matters), the fixture apps copied into its apps/
// (apps maps a file name such as 'gallery.dll' to the setting that names the built library),
// its upload folder as shipped, or left out (upload: 'absent', for the server to make) or
// made empty (upload: 'empty'), prepare(site) awaited before the server starts
// (plug-ins load only then), then the server started, Chromium launched and onReady(site)
// called: site's workDir, programDir, server, baseUrl and browser are set then. (Hooks at the
// top of a file do not wait for one another, so the file takes them from onReady rather than
// from a hook of its own.) Answers site; the closing hook closes the browser, stops
// site.server (a test that starts the server again puts the new process there) and removes
// the folder.
export function serveProgramCopy(name, { apps = {}, upload = 'shipped', below = '', prepare, onReady } = {}) {
    const site = {};
    before(async () => {
        site.workDir = fs.mkdtempSync(path.join(os.tmpdir(), `kivra-${name}-`));
        site.programDir = path.join(site.workDir, below);
        fs.cpSync(env('KIVRA_PROGRAM_DIR'), site.programDir, { recursive: true });
        const uploadDir = path.join(site.programDir, 'upload');
        if (upload !== 'shipped')
            fs.rmSync(uploadDir, { recursive: true, force: true });
        if (upload === 'empty')
            fs.mkdirSync(uploadDir);
        for (const [file, setting] of Object.entries(apps))
            fs.copyFileSync(env(setting), path.join(site.programDir, 'apps', file));
        await prepare?.(site);
        Object.assign(site, await startServer(site.programDir));
        site.browser = await chromium.launch({ executablePath: env('KIVRA_CHROMIUM'), headless: true, args: chromiumArgs });
        onReady?.(site);
    });
    after(async () => {
        await site.browser?.close();
        await stopServer(site.server);
        if (site.workDir)
            fs.rmSync(site.workDir, { recursive: true, force: true });
    });
    return site;
}

// Waits until the page runs on an instance other than old, with its start-up answer applied
// and what the user did meanwhile (carried over or held while the page came back) answered.
export async function waitForFreshInstance(page, old) {
    // The page may load its address again on the way to the fresh instance; a wait begun in
    // the document it left is begun again in the new one.
    const deadline = Date.now() + 30000;
    for (;;) {
        try {
            await page.waitForFunction((previous) => {
                const vue = document.getElementById('app')?.__vue__;
                return vue?._isMounted === true && String(vue.clientid) !== String(previous)
                    && getComputedStyle(document.getElementById('_loading')).display === 'none'
                    && window.kivraRuntime?.resuming() === false && window.kivraRuntime.waiting() === 0;
            }, old, { timeout: 3000 });
            return;
        } catch (error) {
            if (Date.now() > deadline)
                throw error;
        }
    }
}
