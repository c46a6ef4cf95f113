// The demo and default apps in headless Chromium, served by the real server from a copy of
// the program folder: clicks, an edit echoed through the server, the timer ticking in the
// page, the client's screen width, a file upload stored byte for byte, a new instance per
// page load, and the app list at "/". Then an app with every standard control, added to the
// copy as "gallery": each control mounts and takes its events. No page may log an error
// (Vue's template warnings among them).
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_GALLERY_APP, KIVRA_REBUILD_APP, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
    env, openAppPage, serveProgramCopy, startServer, stopServer, waitForFreshInstance, waitForServer, watchErrors,
} from './harness.mjs';

let workDir;
let server;
let baseUrl;
let browser;
const site = serveProgramCopy('demo', {
    upload: 'absent',
    apps: { 'gallery.dll': 'KIVRA_GALLERY_APP', 'rebuild.dll': 'KIVRA_REBUILD_APP', 'crash.dll': 'KIVRA_CRASH_APP' },
    onReady: (served) => ({ workDir, server, baseUrl, browser } = served),
});

// Opens an app's page and waits until its start-up answer has been applied.
const openUrl = (url) => openAppPage(browser, url);
const openApp = (name) => openUrl(baseUrl + name);

const textOf = (page, id) => page.$eval(`#${id}`, (element) => element.textContent);

async function waitForText(page, id, expected) {
    await page.waitForFunction(({ id, expected }) => document.getElementById(id)?.textContent === expected,
        { id, expected });
}

// Resolves with the answer to the next event of the named component (timer ticks may be
// posted in between).
const answerTo = (page, component) => page.waitForResponse((response) => response.url().endsWith('/kivra/post')
    && (response.request().postData() ?? '').includes(component));

test('the demo counts clicks, echoes the edit, ticks and shows the screen width', async () => {
    const { page, errors } = await openApp('demo');
    assert.equal(await page.title(), 'Kivra Demo');
    const screenWidth = await page.evaluate(() => window.screen.width);
    await waitForText(page, 'label3', `Screen width: ${screenWidth}`);

    // The edit writes in the form's font, as the labels do.
    const font = (id) => page.$eval(`#${id}`, (element) => `${getComputedStyle(element).fontSize} ${getComputedStyle(element).fontFamily}`);
    assert.equal(await font('edit1'), await font('label1'));

    // One click at a time: answers could otherwise be applied out of order.
    for (const count of [1, 2]) {
        await page.click('#button1');
        await waitForText(page, 'label1', `Clicked ${count}`);
    }

    // The text reaches the server when the edit loses the focus, then Echo copies it.
    const typed = `<b>"Grüße" & 'x' \\ </script> 中`;
    await page.fill('#edit1', typed);
    const changed = answerTo(page, 'edit1');
    await page.focus('#button2');
    await changed;
    await page.click('#button2');
    await waitForText(page, 'label1', typed);
    assert.equal(await page.$eval('#edit1', (input) => input.value), typed);

    await page.waitForFunction(() => /^Ticks: (\d+)$/.exec(document.getElementById('label2').textContent)?.[1] >= 2,
        null, { timeout: 15000 });

    assert.deepEqual(errors, []);
    await page.close();
});

test('an address with a quote in its query loads the demo', async () => {
    const { page, errors } = await openApp('demo?q=%22a%22');
    const screenWidth = await page.evaluate(() => window.screen.width);
    await waitForText(page, 'label3', `Screen width: ${screenWidth}`);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a file uploaded through the page is stored as sent and its name shown', async () => {
    const { page, errors } = await openApp('demo');
    const content = crypto.randomBytes(200 * 1024);
    content.write('\0\r\n--boundary\r\n', 1000);
    const name = 'Straße report.bin';

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#button3')]);
    await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer: content });
    await waitForText(page, 'label1', name);

    const uploadDir = path.join(workDir, 'upload');
    const stored = fs.readdirSync(uploadDir).filter((file) => file.endsWith('.bin'));
    assert.equal(stored.length, 1, `stored: ${stored}`);
    assert.match(stored[0], /^\d{8}_\d{9}_\d{3}_[0-9a-f]{16}\.bin$/);
    assert.ok(fs.readFileSync(path.join(uploadDir, stored[0])).equals(content), 'stored bytes differ');

    assert.deepEqual(errors, []);
    await page.close();
});

test('each page load gets an instance of its own', async () => {
    const { page, errors } = await openApp('demo');
    const first = await page.evaluate(() => document.getElementById('app').__vue__.clientid);
    await page.click('#button1');
    await waitForText(page, 'label1', 'Clicked 1');

    await page.reload();
    await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true);
    const second = await page.evaluate(() => document.getElementById('app').__vue__.clientid);
    assert.notEqual(second, first);
    // The new instance counts from the start.
    await page.click('#button1');
    await waitForText(page, 'label1', 'Clicked 1');

    assert.deepEqual(errors, []);
    await page.close();
});

test('"/" lists the apps of the folder as links', async () => {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto(baseUrl);
    const link = page.locator('a', { hasText: /^demo$/ });
    await link.waitFor();
    assert.equal(await link.getAttribute('href'), '/demo');
    const names = await page.$$eval('a', (links) => links.map((a) => a.textContent));
    assert.ok(!names.includes('default'), `listed: ${names}`);

    await link.click();
    await page.waitForFunction(() => document.title === 'Kivra Demo');
    assert.deepEqual(errors, []);
    await page.close();
});

test('every standard control mounts and runs its handlers on the server', async () => {
    const { page, errors } = await openApp('gallery');
    const log = (expected) => waitForText(page, 'labellog', expected);

    await page.click('#button2');
    await log('flat');
    await page.click('#checkbox1');
    await log('checked true');

    await page.click('#combobox1');
    // The list, opened in the page's body, is written in the combo box's font too.
    assert.equal(await page.$eval('.el-select-dropdown__item', (item) => {
        const style = getComputedStyle(item);
        return `${style.fontSize} ${style.fontFamily}`;
    }), await page.$eval('#labellog', (label) => `${getComputedStyle(label).fontSize} ${getComputedStyle(label).fontFamily}`));
    await page.click('.el-select-dropdown__item:has-text("Two")');
    await log('chose 1 Two');

    await page.fill('#memo1', 'one\ntwo');
    await page.focus('#buttontoggle');
    await log('memo one\ntwo');

    await page.hover('.el-submenu__title:has-text("File")');
    await page.click('.el-menu-item:has-text("Open")');
    await log('open');

    // A button of the embedded form reaches that form's handler.
    await page.click('#form2 button');
    await log('inner');

    // Enabled and Visible changed on the server follow in the page.
    assert.equal(await page.$eval('#label1', (label) => getComputedStyle(label).display), 'block');
    await page.click('#buttontoggle');
    await page.waitForFunction(() => document.getElementById('button1').disabled);
    assert.equal(await page.$eval('#label1', (label) => getComputedStyle(label).display), 'none');

    // The timer stops in the page when the app stops it, and runs again when it is enabled.
    const ticks = () => page.$eval('#labelticks', (label) => Number(label.textContent));
    await page.waitForFunction(() => Number(document.getElementById('labelticks').textContent) >= 2);
    const stopped = answerTo(page, 'buttontimer');
    await page.click('#buttontimer');
    await stopped;
    const atStop = await ticks();
    await page.waitForTimeout(1000);
    assert.ok(await ticks() <= atStop + 2, `ticks went on from ${atStop} to ${await ticks()}`);
    await page.click('#buttontimer');
    await page.waitForFunction((count) => Number(document.getElementById('labelticks').textContent) >= count + 3,
        atStop + 2);

    // Every control writes its text in the form's font and size, and the combo box's arrow sits
    // in the middle of its box.
    const fontOf = (selector) => page.$eval(selector, (element) => {
        const style = getComputedStyle(element);
        return `${style.fontSize} ${style.fontFamily}`;
    });
    const formFont = await fontOf('#labellog');
    for (const selector of ['#button1 span', '#button2', '#panel1', '#checkbox1 .el-checkbox__label', '#combobox1',
        '#memo1', '.el-submenu__title span', '#form2 button'])
        assert.equal(await fontOf(selector), formFont, selector);
    // The arrow glyph stands in the middle of the arrow's box, which is as high as the combo box:
    // centred by the box's layout, or by a line exactly as high as the box.
    const caret = await page.$eval('.el-select__caret', (arrow) => {
        const style = getComputedStyle(arrow);
        return { height: arrow.getBoundingClientRect().height, box: arrow.closest('.el-select').getBoundingClientRect().height,
            centred: style.display.includes('flex') && style.alignItems === 'center', lineHeight: style.lineHeight };
    });
    assert.equal(caret.height, caret.box);
    assert.ok(caret.centred || parseFloat(caret.lineHeight) === caret.box, JSON.stringify(caret));

    assert.equal(await page.$eval('#panel1', (panel) => panel.contains(document.getElementById('button1'))), true);
    assert.ok(await page.$eval('#image1', (image) => image.complete && image.naturalWidth > 0));
    assert.deepEqual(errors, []);
    await page.close();
});

test('a page rebuilt after every event keeps one interval per timer and one heartbeat', async () => {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    // Keeps the function of every interval the page has running.
    await page.addInitScript(() => {
        const live = new Map();
        const set = window.setInterval.bind(window);
        const clear = window.clearInterval.bind(window);
        window.setInterval = (fn, ms, ...rest) => {
            const id = set(fn, ms, ...rest);
            live.set(id, String(fn));
            return id;
        };
        window.clearInterval = (id) => {
            live.delete(id);
            clear(id);
        };
        window.kyLiveIntervals = () => [...live.values()];
    });
    // The form is rebuilt after every event, its start-up answer included, and an address with
    // a quote and a backslash in its query reaches the app as it stands.
    await page.goto(baseUrl + 'rebuild?q=%22a%22%5C');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('_loading')).display === 'none');
    await waitForText(page, 'labelurl', page.url());
    // The embedded form's mounted answer changes the rebuilt page.
    await waitForText(page, 'form2__labelmounted', 'mounted');

    for (const count of [1, 2, 3]) {
        await page.click('#button1');
        await waitForText(page, 'labelclicks', `Clicks ${count}`);
    }
    const live = await page.evaluate(() => window.kyLiveIntervals());
    const running = (text) => live.filter((fn) => fn.includes(text)).length;
    assert.equal(running('"c":"Timer1"'), 1, 'the form\'s timer');
    assert.equal(running('"c":"form2__timer1"'), 1, 'the embedded form\'s timer');
    assert.equal(running('"m":"heart"'), 1, 'the heartbeat');
    assert.equal(live.length, 3, live.join('\n---\n'));

    assert.deepEqual(errors, []);
    await page.close();
});

// What one visit of url transfers by the browser's own count (resource timing): the page,
// every file it loads (the site icon too when asked to wait for it), and the messages it
// posts until its start-up is done.
async function visit(context, url, { waitForIcon = false } = {}) {
    const page = await context.newPage();
    const errors = watchErrors(page);
    const notices = [];
    page.on('console', (message) => notices.push(message.text()));
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true
        && getComputedStyle(document.getElementById('_loading')).display === 'none');
    await page.evaluate(() => document.fonts.ready);
    // The browser fetches the site icon on its own once the page has loaded.
    if (waitForIcon)
        await page.waitForFunction(() => performance.getEntriesByName(location.origin + '/favicon.ico').length > 0);
    const entries = await page.evaluate(() => [...performance.getEntriesByType('navigation'),
        ...performance.getEntriesByType('resource')].map((entry) => ({
        url: entry.name, kind: entry.initiatorType, bytes: entry.transferSize })));
    await page.close();
    return { entries, errors, notices };
}

const bytesOf = (entries) => entries.reduce((sum, entry) => sum + entry.bytes, 0);

test('the demo\'s first visit transfers at most 350 KB, a second one only its page', async () => {
    const context = await browser.newContext();
    const first = await visit(context, baseUrl + 'demo', { waitForIcon: true });
    const second = await visit(context, baseUrl + 'demo');
    await context.close();

    const firstBytes = bytesOf(first.entries);
    const page = (visit) => visit.entries.find((entry) => entry.kind === 'navigation');
    const files = (visit) => visit.entries.filter((entry) => entry.kind !== 'navigation' && entry.kind !== 'xmlhttprequest');
    console.log(`demo: first visit ${firstBytes} bytes (${files(first).length} files), second visit `
        + `${bytesOf(second.entries)} bytes, of them the page ${page(second).bytes} and its messages `
        + `${bytesOf(second.entries) - page(second).bytes}`);
    assert.ok(firstBytes <= 350 * 1024, `first visit: ${firstBytes} bytes`);
    assert.ok(files(first).length >= 5, JSON.stringify(first.entries));
    assert.ok(page(second).bytes > 0);
    assert.deepEqual(files(second).filter((entry) => entry.bytes > 0), []);
    // The production build of Vue says nothing about its mode.
    assert.deepEqual(first.notices.filter((text) => /development/i.test(text)), []);
    assert.deepEqual([...first.errors, ...second.errors], []);
});

// The buttons of an Element-UI confirmation box in the page of url.
async function confirmButtons(url) {
    const { page, errors } = await openUrl(url);
    // Not awaited: the box's promise settles only when it is closed.
    await page.evaluate(() => {
        document.getElementById('app').__vue__.$confirm('?').catch(() => {});
    });
    await page.waitForSelector('.el-message-box__btns button');
    const result = {
        lang: await page.evaluate(() => document.documentElement.lang),
        buttons: await page.$$eval('.el-message-box__btns button', (buttons) => buttons.map((b) => b.textContent.trim())),
    };
    assert.deepEqual(errors, []);
    await page.close();
    return result;
}

test('pages are written in the configured locale', async () => {
    assert.deepEqual(await confirmButtons(baseUrl + 'demo'), { lang: 'en', buttons: ['Cancel', 'OK'] });

    // A second server on a copy of the folder whose config.json asks for Chinese.
    const chineseDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-demo-zh-'));
    let chinese;
    try {
        fs.cpSync(env('KIVRA_PROGRAM_DIR'), chineseDir, { recursive: true });
        let chineseUrl;
        ({ server: chinese, baseUrl: chineseUrl } = await startServer(chineseDir, { locale: 'zh-CN' }));
        assert.deepEqual(await confirmButtons(chineseUrl + 'demo'), { lang: 'zh-CN', buttons: ['取消', '确定'] });
    } finally {
        await stopServer(chinese);
        fs.rmSync(chineseDir, { recursive: true, force: true });
    }
});

const clientidOf = (page) => page.evaluate(() => document.getElementById('app').__vue__.clientid);

test('a page outlives a server killed and started again: its next event brings a fresh instance', async () => {
    const { page } = await openApp('demo');
    await page.click('#button1');
    await waitForText(page, 'label1', 'Clicked 1');
    const old = await clientidOf(page);

    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGKILL');
    await ended;
    // Started again on the same port, as a service manager would; the closing hook stops it.
    site.server = server = spawn(path.join(workDir, 'kivra-server'), [new URL(baseUrl).port], {
        cwd: workDir,
        env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
        stdio: 'ignore',
    });
    await waitForServer(server, baseUrl + 'dist/kivra.js');

    // The click (or a tick of the demo's timer before it) finds the instance gone; the page
    // reports itself again and the recreate route answers with a fresh instance's page.
    await page.click('#button1');
    await waitForFreshInstance(page, old);
    const counted = Number(/^Clicked (\d+)$/.exec(await textOf(page, 'label1'))?.[1] ?? 0);
    assert.ok(counted <= 1);
    await page.click('#button1');
    await waitForText(page, 'label1', `Clicked ${counted + 1}`);
    await page.close();
});

test('a handler that follows a null pointer costs its page the instance, not the server', async () => {
    const other = await openApp('demo');
    const { page } = await openApp('crash');
    const old = await clientidOf(page);
    // The fixture places its controls on top of each other; the click goes to the button.
    await page.dispatchEvent('#button1', 'click');
    await waitForFreshInstance(page, old);
    await waitForText(page, 'label1', 'Alive');
    // The click that crashed is not sent to the fresh instance: the page stays on it.
    const fresh = await clientidOf(page);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await clientidOf(page), fresh);
    assert.equal(server.exitCode, null);
    // Every other page goes on.
    await other.page.click('#button1');
    await waitForText(other.page, 'label1', 'Clicked 1');
    assert.deepEqual(other.errors, []);
    await page.close();
    await other.page.close();
});
