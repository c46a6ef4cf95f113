// The list, choice, grid, date, page, progress and spin controls in headless Chromium,
// served by the real server from a copy of the program folder with the showcase app added:
// each control renders, its events reach the app's handlers, the app's changes reach the
// page, message boxes show and answer, and the form aligned to its page follows the window.
// No page may log an error (Vue's template warnings among them).
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_SHOWCASE_APP, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveProgramCopy, watchErrors } from './harness.mjs';

let baseUrl;
let browser;
serveProgramCopy('controls', {
    apps: { 'showcase.dll': 'KIVRA_SHOWCASE_APP' },
    onReady: (site) => ({ baseUrl, browser } = site),
});

async function openShowcase(viewport = { width: 1000, height: 700 }) {
    const page = await browser.newPage({ viewport });
    const errors = watchErrors(page);
    await page.goto(baseUrl + 'showcase');
    await page.waitForFunction(() => document.getElementById('app')?.__vue__?._isMounted === true
        && getComputedStyle(document.getElementById('_loading')).display === 'none');
    return { page, errors };
}

const waitForText = (page, id, expected) => page.waitForFunction(
    ({ id, expected }) => document.getElementById(id)?.textContent === expected, { id, expected });
const log = (page, expected) => waitForText(page, 'labellog', expected);
const texts = (page, selector) => page.$$eval(selector, (elements) => elements.map((e) => e.textContent.trim()));
const box = (page, id) => page.$eval(`#${id}`, (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
});

test('every control renders its state and the form fills the window', async () => {
    const { page, errors } = await openShowcase();
    await log(page, 'shown');

    assert.deepEqual(await texts(page, '#listbox1 .el-select-dropdown__item'), ['Alpha', 'Beta', 'Gamma']);
    assert.deepEqual(await texts(page, '#radiogroup1 .el-radio'), ['Small', 'Medium', 'Large']);
    assert.equal(await page.$eval('#radiogroup1 legend', (l) => l.textContent), 'Size');
    assert.equal(await page.$eval('#groupbox1', (g) => g.contains(document.getElementById('edit1'))), true);
    assert.deepEqual(await texts(page, '#stringgrid1 thead th'), ['Name', 'City', 'Age']);
    assert.deepEqual(await texts(page, '#stringgrid1 tbody tr:first-child td'), ['Ann', 'Oslo', '31']);
    assert.equal(await page.$eval('#radiobutton1 input', (i) => i.checked), true);
    assert.equal(await page.$eval('#datetimepicker1', (i) => i.value), '2026-01-15');
    assert.deepEqual(await texts(page, '#pagecontrol1 .el-tabs__item'), ['First', 'Second']);
    assert.equal(await page.$eval('#progressbar1 .el-progress-bar__inner', (b) => b.style.width), '30%');
    assert.equal(await page.$eval('#spinedit1 input', (i) => i.value), '3');
    assert.equal(await page.$eval('#memo1', (m) => m.value), 'one\ntwo');

    // The form takes the window's size; the status bar lies along its bottom.
    const status = await box(page, 'panelstatus');
    assert.deepEqual(status, { left: 0, top: 700 - 30, width: 1000, height: 30 });
    // Controls of the first page lie below the tabs and inside the page.
    const tabs = await box(page, 'pagecontrol1');
    const bar = await box(page, 'progressbar1');
    assert.ok(bar.top >= tabs.top + 40 && bar.left >= tabs.left + 10, JSON.stringify({ tabs, bar }));

    await page.setViewportSize({ width: 800, height: 500 });
    await page.waitForFunction(() => {
        const r = document.getElementById('panelstatus').getBoundingClientRect();
        return r.top === 470 && r.width === 800;
    });
    assert.deepEqual(errors, []);
    await page.close();
});

test('events of every control reach the app', async () => {
    const { page, errors } = await openShowcase();
    await log(page, 'shown');

    await page.click('#listbox1 .el-select-dropdown__item:has-text("Beta")');
    await log(page, 'list 1 Beta');
    assert.equal(await page.$eval('#listbox1 .selected', (e) => e.textContent), 'Beta');
    await page.dblclick('#listbox1 .el-select-dropdown__item:has-text("Gamma")');
    await log(page, 'list double');

    await page.click('#radiobutton2');
    await log(page, 'radio Right');
    // The server cleared the other button of the parent.
    await page.waitForFunction(() => !document.querySelector('#radiobutton1 input').checked);

    await page.click('#radiogroup1 .el-radio:has-text("Large")');
    await log(page, 'group 2');

    await page.click('#edit1');
    await log(page, 'enter');
    await page.click('#memo1');
    await log(page, 'exit');

    await page.click('#stringgrid1 tbody tr:nth-child(2) td:nth-child(3)');
    await log(page, 'cell 2 2');
    await page.waitForSelector('#stringgrid1 tbody tr:nth-child(2).current-row');
    await page.click('#stringgrid1 tbody tr:nth-child(3) td:nth-child(1)');
    await log(page, 'cell 0 3 refused');
    assert.equal(await page.$$eval('#stringgrid1 tbody tr.current-row', (rows) => rows.length), 1);
    await page.waitForSelector('#stringgrid1 tbody tr:nth-child(2).current-row');

    await page.fill('#datetimepicker1', '2026-02-20');
    await page.press('#datetimepicker1', 'Enter');
    await log(page, 'date 2026-02-20 00:00:00');

    await page.click('#checkbox1');
    await log(page, 'check on');

    await page.dblclick('#labeldouble');
    await log(page, 'label double');

    await page.click('#pagecontrol1 .el-tabs__item:has-text("Second")');
    await log(page, 'page 1');
    await page.click('#spinedit1 .el-input-number__increase');
    await log(page, 'spin 4');
    await page.click('#pagecontrol1 .el-tabs__item:has-text("First")');
    await log(page, 'page 0');
    assert.equal(await page.$eval('#progressbar1 .el-progress-bar__inner', (b) => b.style.width), '40%');

    assert.deepEqual(errors, []);
    await page.close();
});

test('the app\'s changes reach every control', async () => {
    const { page, errors } = await openShowcase();
    await log(page, 'shown');
    await page.click('#buttonchange');
    await log(page, 'changed');

    assert.deepEqual(await texts(page, '#listbox1 .el-select-dropdown__item'), ['Alpha', 'Beta', 'Gamma', 'Delta']);
    assert.equal(await page.$eval('#listbox1 .selected', (e) => e.textContent), 'Delta');
    assert.equal(await page.$eval('#radiobutton2 input', (i) => i.checked), true);
    assert.equal(await page.$eval('#radiobutton1 input', (i) => i.checked), false);
    assert.equal(await page.$eval('#radiogroup1 .el-radio.is-checked', (r) => r.textContent.trim()), 'Large');
    assert.equal(await page.$eval('#groupbox1 legend', (l) => l.textContent), 'Group changed');
    assert.deepEqual(await texts(page, '#stringgrid1 tbody tr:nth-child(2) td'), ['Bo', 'Paris', '45']);
    await page.waitForSelector('#stringgrid1 tbody tr:nth-child(2).current-row');
    assert.equal(await page.$eval('#datetimepicker1', (i) => i.value), '2027-03-04');
    assert.equal(await page.$eval('#pagecontrol1 .el-tabs__item.is-active', (t) => t.textContent.trim()), 'Second');
    assert.equal(await page.$eval('#spinedit1 input', (i) => i.value), '7');
    assert.equal(await page.$eval('#progressbar1 .el-progress-bar__inner', (b) => b.style.width), '70%');
    assert.equal(await page.$eval('#memo1', (m) => m.value), 'first\ntwo\nthree');

    assert.deepEqual(errors, []);
    await page.close();
});

test('message boxes show after the event and their answer comes back as an event', async () => {
    const { page, errors } = await openShowcase();
    await log(page, 'shown');

    await page.click('#buttonmessage');
    const message = page.locator('.el-message-box');
    await message.waitFor();
    assert.equal(await message.locator('.el-message-box__message').textContent(), 'Saved <b>"all"</b>');
    assert.equal(await message.locator('.el-message-box__title').textContent(), 'Showcase');
    await message.locator('button:has-text("OK")').click();
    await message.waitFor({ state: 'hidden' });

    for (const [button, answer] of [['Yes', 'answer yes'], ['No', 'answer no']]) {
        await page.click('#buttonask');
        const box = page.locator('.el-message-box', { hasText: 'Proceed?' });
        await box.waitFor();
        await box.locator(`button:has-text("${button}")`).click();
        await log(page, answer);
        await box.waitFor({ state: 'hidden' });
    }

    assert.deepEqual(errors, []);
    await page.close();
});
