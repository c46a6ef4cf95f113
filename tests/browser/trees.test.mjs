// The tree view and the check list box in headless Chromium, served by the real server from a
// copy of the program folder with the tree showcase app added: each renders its state with its
// roles, the mouse and the keyboard reach the app's handlers, the app's changes reach the
// page, and events for nodes or lines that are not there, or for a disabled or hidden
// control, are refused with a log line.
// No page may log an error.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_TREE_APP, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, serveProgramCopy } from './harness.mjs';

let baseUrl;
let browser;
const site = serveProgramCopy('trees', {
    apps: { 'trees.dll': 'KIVRA_TREE_APP' },
    onReady: (ready) => ({ baseUrl, browser } = ready),
});

async function openTrees() {
    const opened = await openAppPage(browser, baseUrl + 'trees');
    await log(opened.page, 'shown');
    return opened;
}

const log = (page, expected) => page.waitForFunction(
    (expected) => document.getElementById('labellog')?.textContent === expected, expected);
// The rows shown, as "level text [expanded]" with "*" for the selected one.
const rows = (page) => page.$$eval('#treeview1 [role=treeitem]', (items) => items.map((r) =>
    `${r.getAttribute('aria-level')} ${r.textContent.trim()}`
    + (r.hasAttribute('aria-expanded') ? ` ${r.getAttribute('aria-expanded') === 'true' ? '-' : '+'}` : '')
    + (r.getAttribute('aria-selected') === 'true' ? ' *' : '')));
const row = (page, text) => page.locator('#treeview1 [role=treeitem]', { hasText: new RegExp(`^${text}$`) });
// The lines of the check list as "text on|off[ disabled]", "*" for the selected one.
const lines = (page) => page.$$eval('#checklistbox1 .el-select-dropdown__item', (items) => items.map((item) => {
    const box = item.querySelector('input[type=checkbox]');
    return `${item.textContent.trim()} ${box.checked ? 'on' : 'off'}${box.disabled ? ' disabled' : ''}`
        + (item.classList.contains('selected') ? ' *' : '');
}));
const focusedText = (page) => page.evaluate(() => document.activeElement?.closest('[role=treeitem], .el-checkbox')?.textContent.trim());

test('both render their state with their roles', async () => {
    const { page, errors } = await openTrees();
    assert.deepEqual(await rows(page), ['1 Europe -', '2 Norway +', '2 Italy +', '1 Asia +', '1 Locked +']);
    assert.equal(await page.getByRole('tree', { name: 'Places' }).count(), 1);
    assert.deepEqual(await lines(page), ['Milk off', 'Eggs on', 'Bread off', 'Butter off disabled']);
    assert.equal(await page.getByRole('group', { name: 'Shopping' }).count(), 1);
    assert.equal(await page.getByRole('checkbox', { name: 'Eggs' }).isChecked(), true);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the mouse selects, expands, collapses and checks; the app may refuse an expand', async () => {
    const { page, errors } = await openTrees();
    await row(page, 'Italy').click();
    await log(page, 'tree Europe/Italy');
    await row(page, 'Italy').locator('.el-tree-node__expand-icon').click();
    await log(page, 'expanding Italy');
    await page.waitForSelector('#treeview1 [role=treeitem]:has-text("Rome")');
    await row(page, 'Rome').dblclick();
    await log(page, 'tree double Europe/Italy/Rome');
    await row(page, 'Locked').locator('.el-tree-node__expand-icon').click();
    await log(page, 'expanding Locked refused');
    // Collapsing the parent of the selected node moves the selection to it.
    await row(page, 'Europe').locator('.el-tree-node__expand-icon').click();
    await log(page, 'tree Europe');
    assert.deepEqual(await rows(page), ['1 Europe + *', '1 Asia +', '1 Locked +']);

    await page.locator('#checklistbox1 .el-checkbox', { hasText: 'Eggs' }).click();
    await log(page, 'check 1 off');
    await page.locator('#checklistbox1 .el-checkbox', { hasText: 'Bread' }).click();
    await log(page, 'check 2 on');
    assert.deepEqual(await lines(page), ['Milk off', 'Eggs off', 'Bread on *', 'Butter off disabled']);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the keyboard reaches both: Tab, arrows, Space', async () => {
    const { page, errors } = await openTrees();
    // The tree is one tab stop, on its first row while nothing is selected.
    await page.keyboard.press('Tab');
    assert.equal(await focusedText(page), 'Europe');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedText(page), 'Norway');
    await page.keyboard.press('ArrowRight');
    await log(page, 'expanding Norway');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-expanded') === 'true');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focusedText(page), 'Oslo');
    await page.keyboard.press('Space');
    await log(page, 'tree Europe/Norway/Oslo');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedText(page), 'Norway');
    await page.keyboard.press('End');
    assert.equal(await focusedText(page), 'Locked');

    // Tab leaves the tree for the check list; the arrows move between its lines.
    await page.keyboard.press('Tab');
    assert.equal(await focusedText(page), 'Milk');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedText(page), 'Eggs');
    await page.keyboard.press('Space');
    await log(page, 'check 1 off');
    // Back into the tree, the tab stop is the row focused last.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedText(page), 'Locked');
    assert.deepEqual(errors, []);
    await page.close();
});

test('the app\'s changes reach both', async () => {
    const { page, errors } = await openTrees();
    await page.click('#buttonchange');
    await log(page, 'changed');
    assert.deepEqual(await rows(page),
        ['1 Europe -', '2 Norway +', '2 Italy -', '3 Rome', '3 Milan *', '1 Locked +']);
    assert.deepEqual(await lines(page), ['Milk on', 'Eggs off', 'Bread off', 'Butter off disabled', 'Jam off']);
    assert.deepEqual(errors, []);
    await page.close();
});

test('events for nodes and lines that are not there are refused with a log line', async () => {
    const { page } = await openTrees();
    // Forged as a changed page would post them (the value is script, as the page's own), each
    // answered and logged, none run. Node keys count from 1 in the order the app adds them.
    const forged = [
        ['treeview1', 'onchange', '999', 'onchange refused', 'no node 999'],
        ['treeview1', 'onexpand', "'x'", 'onexpand refused', 'no node x'],
        ['treeview1', 'onexpand', '8', 'onexpand refused', 'node 8 is not shown'],
        ['treeview1', 'onchange', '3', 'onchange refused', 'node 3 is not shown'],
        ['checklistbox1', 'onclickcheck', '[7,1]', 'onclickcheck refused', 'no line and state in "7,1"'],
        ['checklistbox1', 'onclickcheck', '[3,1]', 'onclickcheck refused', 'line 3 is not enabled'],
    ];
    for (const [name, event, value, refused, why] of forged) {
        await page.evaluate(({ name, event, value }) => {
            const vm = document.getElementById('app').__vue__;
            vm.kyevent(null, name, value, event, vm.clientid);
        }, { name, event, value });
        const line = new RegExp(`event \\S*${name} ${refused} to instance \\d+: ${why.replace(/[[\]]/g, '\\$&')}`, 'i');
        await waitFor(() => line.test(site.server.errorText), `the log names "${why}" for ${name} ${event}`);
    }
    // Nothing ran: the log still shows the page's start.
    assert.equal(await page.$eval('#labellog', (l) => l.textContent), 'shown');
    assert.deepEqual(await rows(page), ['1 Europe -', '2 Norway +', '2 Italy +', '1 Asia +', '1 Locked +']);
    await page.close();
});

test('a disabled tree and a hidden check list take no event', async () => {
    const { page } = await openTrees();
    await page.click('#buttondisable');
    await log(page, 'disabled');
    assert.equal(await page.$eval('#treeview1', (t) => t.getAttribute('aria-disabled')), 'true');
    assert.deepEqual(await page.$$eval('#treeview1 [role=treeitem]', (rows) => rows.map((r) => r.tabIndex)),
        [-1, -1, -1, -1, -1]);
    for (const [name, event, value, why] of [
        ['treeview1', 'onchange', '5', 'disabled'],
        ['checklistbox1', 'onclickcheck', '[0,1]', 'hidden'],
    ]) {
        await page.evaluate(({ name, event, value }) => {
            const vm = document.getElementById('app').__vue__;
            vm.kyevent(null, name, value, event, vm.clientid);
        }, { name, event, value });
        const line = new RegExp(`event \\S*${name} refused to instance \\d+: ${why}`, 'i');
        await waitFor(() => line.test(site.server.errorText), `the log says ${name} is ${why}`);
        // The log gives one line a second to these refusals and counts the rest.
        await new Promise((resolve) => setTimeout(resolve, 1100));
    }
    assert.equal(await page.$eval('#labellog', (l) => l.textContent), 'disabled');
    await page.close();
});

async function waitFor(condition, what) {
    for (let i = 0; i < 100 && !condition(); i++)
        await new Promise((resolve) => setTimeout(resolve, 50));
    assert.ok(condition(), what);
}
