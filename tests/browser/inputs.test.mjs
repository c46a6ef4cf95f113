// Menus and checked edits in headless Chromium, served by the real server from a copy of the
// program folder with the inputs app added: the main menu bar lies above the form's client
// area with its separators and goes with the form's Menu; a popup menu opens over the controls
// that name it, with the mouse and with the keyboard, and its items run on the server; a
// masked edit guides typing and the server puts its own text back when a text does not fit;
// a decimal edit steps and keeps its places, and a value the server refuses is put back.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_INPUTS_APP, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, serveProgramCopy } from './harness.mjs';

let baseUrl;
let browser;
serveProgramCopy('inputs', {
    apps: { 'inputs.dll': 'KIVRA_INPUTS_APP' },
    onReady: (site) => ({ baseUrl, browser } = site),
});

const waitForText = (page, id, expected) => page.waitForFunction(
    ({ id, expected }) => document.getElementById(id)?.textContent === expected, { id, expected });
const log = (page, expected) => waitForText(page, 'labellog', expected);
const top = (page, selector) => page.$eval(selector, (e) => e.getBoundingClientRect().top);
const popupShown = (page) => page.$eval('#popupmenu1', (e) => getComputedStyle(e).display !== 'none');
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent.trim());

test('the menu bar lies above the client area, shows its separators, and goes with the form\'s Menu', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'inputs');
    const bar = await page.$eval('#mainmenu1', (e) => {
        const r = e.getBoundingClientRect();
        return [r.top, r.height];
    });
    assert.deepEqual(bar, [0, 61]);
    // Edit1's Top is 0: it starts where the menu bar ends, not under it.
    assert.equal(await top(page, '#edit1'), 61);
    // A separator is a line on the side of the item after it.
    const line = (selector, side) => page.$eval(selector, (e, side) => getComputedStyle(e)[side], side);
    assert.equal(await line('#mainmenu1 > .el-menu-item', 'borderLeftStyle'), 'solid');
    assert.equal(await line('#mainmenu1 > .el-submenu', 'borderLeftStyle'), 'none');

    await page.hover('.el-submenu__title:has-text("File")');
    const drop = page.locator('.el-menu--popup:visible');
    await drop.waitFor();
    assert.equal(await drop.locator('.el-menu-item.is-disabled').textContent(), 'Exit');
    assert.equal(await line('.el-menu--popup .el-menu-item:has-text("Exit")', 'borderTopStyle'), 'solid');
    assert.equal(await line('.el-menu--popup .el-menu-item:has-text("Open")', 'borderTopStyle'), 'none');
    await page.click('.el-menu-item:has-text("Open")');
    await log(page, 'clicked Open1');

    // Without a Menu the form has no bar, and its client area starts at the top.
    await page.click('#buttonmenu');
    await page.waitForFunction(() => !document.getElementById('mainmenu1'));
    assert.equal(await top(page, '#edit1'), 0);
    await page.click('#buttonmenu');
    await page.waitForSelector('#mainmenu1');
    assert.equal(await top(page, '#edit1'), 61);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a popup menu opens at the pointer, moves with the arrows and runs an item on the server', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'inputs');
    assert.equal(await popupShown(page), false);
    const [x, y] = await page.$eval('#edit1', (e) => [e.getBoundingClientRect().left + 30, e.getBoundingClientRect().top + 10]);
    await page.mouse.click(x, y, { button: 'right' });
    assert.equal(await popupShown(page), true);
    const at = await page.$eval('#popupmenu1', (e) => [e.getBoundingClientRect().left, e.getBoundingClientRect().top]);
    assert.deepEqual(at, [x, y]);
    // The hidden item is not shown; the disabled one is, marked; the checked one says so.
    const items = await page.$$eval('#popupmenu1 li[tabindex]', (lis) => lis
        .filter((li) => getComputedStyle(li).display !== 'none')
        .map((li) => [li.getAttribute('role'), li.textContent.trim(), li.getAttribute('aria-disabled'),
            li.getAttribute('aria-checked')].filter((part) => part !== null).join(' ')));
    assert.deepEqual(items, ['menuitem Cut', 'menuitem Copy true', 'menuitemcheckbox \u2713 Bold true']);
    assert.equal(await page.locator('#popupmenu1 li[role=separator]').count(), 1);

    // The arrows skip the disabled item and wrap; Enter chooses; the focus goes back.
    assert.equal(await focusedText(page), 'Cut');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedText(page), '\u2713 Bold');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedText(page), 'Cut');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focusedText(page), '\u2713 Bold');
    await page.keyboard.press('Enter');
    await log(page, 'clicked Bold1');
    assert.equal(await popupShown(page), false);
    assert.equal(await page.evaluate(() => document.activeElement.closest('#edit1') !== null), true);

    // An item the app enables is chosen with the mouse; a click elsewhere closes the menu.
    await page.click('#buttoncopy');
    await page.click('#button1', { button: 'right' });
    await page.click('#popupmenu1 li:has-text("Copy")');
    await log(page, 'clicked Copy1');
    assert.equal(await popupShown(page), false);
    await page.click('#button1', { button: 'right' });
    await page.mouse.click(600, 300);
    assert.equal(await popupShown(page), false);
    // A control that names no popup menu opens none.
    await page.click('#maskedit1', { button: 'right' });
    assert.equal(await popupShown(page), false);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the context-menu key and Shift+F10 open the popup menu below the focused control; Esc closes it', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'inputs');
    for (const key of ['Shift+F10', 'ContextMenu']) {
        await page.focus('#button1');
        await page.keyboard.press(key);
        assert.equal(await popupShown(page), true, key);
        const button = await page.$eval('#button1', (e) => [e.getBoundingClientRect().left, e.getBoundingClientRect().bottom]);
        const menu = await page.$eval('#popupmenu1', (e) => [e.getBoundingClientRect().left, e.getBoundingClientRect().top]);
        assert.deepEqual(menu, button, key);
        assert.equal(await focusedText(page), 'Cut', key);
        await page.keyboard.press('Escape');
        assert.equal(await popupShown(page), false, key);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'button1', key);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test('a masked edit takes only what fits each slot, and the server puts its text back when a text does not fit', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'inputs');
    const phone = '#maskedit1';
    assert.equal(await page.getAttribute(phone, 'placeholder'), '(___) ___-____');
    // Letters are dropped and the literals come by themselves.
    await page.click(phone);
    await page.keyboard.type('55x5123');
    assert.equal(await page.inputValue(phone), '(555) 123');
    await page.keyboard.type('4567');
    assert.equal(await page.inputValue(phone), '(555) 123-4567');
    await page.keyboard.press('Enter');
    await log(page, 'mask (555) 123-4567');

    // A number cut short is refused: the page shows the server's text again.
    await page.fill(phone, '(555) 12');
    await page.keyboard.press('Tab');
    await page.waitForFunction((selector) => document.querySelector(selector).value === '(555) 123-4567', phone);
    assert.equal(await page.textContent('#labellog'), 'mask (555) 123-4567');

    // Letters upper-cased as the mask asks; the value leaves the literal out.
    await page.click('#maskedit2');
    await page.keyboard.type('ab12');
    assert.equal(await page.inputValue('#maskedit2'), 'AB-12');
    await page.keyboard.press('Enter');
    await log(page, 'code AB12');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a decimal edit steps by its increment, keeps its places, and a value the server refuses is put back', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'inputs');
    const field = '#floatspinedit1 input';
    assert.equal(await page.inputValue(field), '1.50');
    await page.click('#floatspinedit1 .el-input-number__increase');
    await log(page, 'amount 1.75');
    assert.equal(await page.inputValue(field), '1.75');
    await page.fill(field, '12.3456');
    await page.keyboard.press('Enter');
    await log(page, 'amount 12.35');

    // A value outside the bounds, as only a hand-made message brings it: refused, put back.
    await page.evaluate(() => {
        const vm = document.getElementById('app').__vue__;
        vm.floatspinedit1__val = 500;
        vm.kyevent(0, 'floatspinedit1', 'this.floatspinedit1__val', 'onchange', vm.clientid);
    });
    await page.waitForFunction(() => document.getElementById('app').__vue__.floatspinedit1__val === 12.35);
    assert.equal(await page.inputValue(field), '12.35');
    assert.equal(await page.textContent('#labellog'), 'amount 12.35');
    assert.deepEqual(errors, []);
    await page.close();
});
