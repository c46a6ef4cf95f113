// Pages everyone can use, audited in headless Chromium with axe-core: the demo (each tab), an
// app with every standard control, one with a tree view and a check list, and the orders example
// with its dialogs open, served by the real server from a copy of the program folder. No critical
// or serious violation may stand; the moderate and minor ones left are
// printed. Then the page's own facts: the form's caption is the title and a level-one
// heading that follows it, the form is the main landmark, and the page zooms to 200%
// without losing a control out of reach.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_GALLERY_APP, KIVRA_SHOWCASE_APP, KIVRA_TREE_APP,
// KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { openAppPage, serveProgramCopy } from './harness.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let baseUrl;
let browser;
serveProgramCopy('a11y', {
    apps: { 'gallery.dll': 'KIVRA_GALLERY_APP', 'showcase.dll': 'KIVRA_SHOWCASE_APP', 'trees.dll': 'KIVRA_TREE_APP' },
    onReady: (site) => ({ baseUrl, browser } = site),
});

// axe's violations of the page as it stands, as lines "impact rule: nodes".
async function audit(page) {
    if (!(await page.evaluate(() => typeof window.axe !== 'undefined')))
        await page.addScriptTag({ content: axeSource });
    const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
    return result.violations.map((v) => ({
        impact: v.impact,
        line: `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`,
    }));
}

function assertNoGraveViolation(where, violations) {
    const grave = violations.filter((v) => v.impact === 'critical' || v.impact === 'serious');
    for (const v of violations.filter((v) => !grave.includes(v)))
        console.log(`${where}: left: ${v.line}`);
    assert.deepEqual(grave.map((v) => v.line), [], `${where} has critical or serious violations`);
}

test('the demo passes axe on each of its tabs', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'demo');
    assertNoGraveViolation('demo, first tab', await audit(page));
    await page.click('#tab-1');
    await page.waitForSelector('#pane-1', { state: 'visible' });
    assertNoGraveViolation('demo, second tab', await audit(page));
    assert.deepEqual(errors, []);
    await page.close();
});

test('every standard control passes axe, named as its app names it', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'gallery');
    assertNoGraveViolation('gallery', await audit(page));
    // By a label whose FocusControl it is (its accelerator mark dropped), and by AccessibleName.
    assert.equal(await page.getByLabel('Number', { exact: true }).count(), 1);
    assert.equal(await page.getByLabel('Notes <and> "remarks"', { exact: true }).count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Inner', exact: true }).count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the orders example passes axe with its dialog form, its input box and a message box open', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'orders');
    assertNoGraveViolation('orders', await audit(page));
    await page.click('#editbutton');
    await page.waitForFunction(() => document.activeElement?.id === 'editform__itemedit');
    assertNoGraveViolation('orders, dialog form', await audit(page));
    assert.equal(await page.getByRole('dialog', { name: 'Edit order' }).count(), 1);
    await page.click('#editform__cancelbutton');
    await page.waitForSelector('#editform', { state: 'detached' });
    await page.click('#addbutton');
    await page.waitForSelector('.el-message-box', { state: 'visible' });
    assertNoGraveViolation('orders, input box', await audit(page));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.el-message-box__wrapper:not([style*="display: none"])'));
    assert.deepEqual(errors, []);
    await page.close();

    const demo = await openAppPage(browser, baseUrl + 'demo');
    await demo.page.click('#tab-1');
    await demo.page.click('#buttonask');
    await demo.page.waitForSelector('.el-message-box', { state: 'visible' });
    assertNoGraveViolation('demo, message box', await audit(demo.page));
    await demo.page.close();
});

test('groups, radio groups, lists, progress bars and spin edits tell their role, name, value and range', async () => {
    const { page } = await openAppPage(browser, baseUrl + 'demo');
    await page.click('#tab-1');
    await page.waitForSelector('#pane-1', { state: 'visible' });
    const size = page.getByRole('radiogroup', { name: 'Size', exact: true });
    assert.equal(await size.count(), 1);
    assert.equal(await size.getByRole('radio', { name: 'Medium', checked: true }).count(), 1);
    const city = page.getByRole('listbox', { name: 'City', exact: true });
    await page.click('#listbox1 >> text=Rome');
    await page.waitForFunction(() => document.getElementById('listbox1').getAttribute('aria-activedescendant') === 'listbox1__opt1');
    assert.equal(await city.getByRole('option', { name: 'Rome', selected: true }).count(), 1);
    const range = (role, name) => page.getByRole(role, { name, exact: true }).evaluate((el) =>
        ['aria-valuenow', 'aria-valuemin', 'aria-valuemax'].map((a) => el.getAttribute(a)));
    assert.deepEqual(await range('spinbutton', 'Progress in tenths'), ['4', '0', '10']);
    // The bar tells its share of Min..Max in percent.
    assert.deepEqual(await range('progressbar', 'Progress'), ['40', '0', '100']);
    await page.close();

    // A group box is a group named by its caption, its accelerator mark dropped.
    const showcase = await openAppPage(browser, baseUrl + 'showcase');
    const group = showcase.page.getByRole('group', { name: 'Group', exact: true });
    assert.equal(await group.getByRole('textbox').count(), 1);
    await showcase.page.close();
});

test('a tree view and a check list pass axe, opened, selected and checked', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'trees');
    assertNoGraveViolation('trees', await audit(page));
    const tree = page.getByRole('tree', { name: 'Places' });
    await tree.getByRole('treeitem', { name: 'Italy' }).click();
    await tree.getByRole('treeitem', { name: 'Norway' }).locator('.el-tree-node__expand-icon').click();
    await tree.getByRole('treeitem', { name: 'Oslo' }).waitFor();
    await page.locator('#checklistbox1 .el-checkbox', { hasText: 'Milk' }).click();
    await page.waitForFunction(() => document.getElementById('labellog').textContent === 'check 0 on');
    assertNoGraveViolation('trees, changed', await audit(page));
    assert.equal(await tree.getByRole('treeitem', { name: 'Italy', selected: true }).count(), 1);
    assert.equal(await tree.getByRole('treeitem', { name: 'Norway', expanded: true }).count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the caption names the page, its heading follows it, and the form is the main landmark', async () => {
    const { page } = await openAppPage(browser, baseUrl + 'demo');
    assert.equal(await page.title(), 'Kivra Demo');
    const heading = () => page.$eval('h1', (h) => ({ text: h.textContent, count: document.querySelectorAll('h1').length }));
    assert.deepEqual(await heading(), { text: 'Kivra Demo', count: 1 });
    assert.equal(await page.$eval('[role="main"]', (m) => m.id), 'app');
    // A caption the server changes reaches the heading too.
    await page.evaluate(() => { document.title = 'Orders <2>'; });
    await page.waitForFunction(() => document.querySelector('h1').textContent === 'Orders <2>');
    await page.close();
});

test('the page zooms to 200% without a control out of reach', async () => {
    const { page } = await openAppPage(browser, baseUrl + 'gallery');
    const viewport = await page.$eval('meta[name="viewport"]', (m) => m.content);
    assert.doesNotMatch(viewport, /user-scalable\s*=\s*no|maximum-scale/);
    // Twice the zoom on a window of 1280 × 800 leaves 640 × 400 CSS pixels.
    await page.setViewportSize({ width: 640, height: 400 });
    const outOfReach = await page.evaluate(() => {
        const scroller = document.scrollingElement;
        const app = document.getElementById('app');
        const reach = (el) => {
            // Scrolling the page or a scrolling parent brings every point of the element into view.
            const box = el.getBoundingClientRect();
            return box.right + scroller.scrollLeft <= Math.max(scroller.scrollWidth, app.scrollWidth) + 1
                && box.bottom + scroller.scrollTop <= Math.max(scroller.scrollHeight, app.scrollHeight) + 1;
        };
        return [...app.querySelectorAll('[id]')].filter((el) => el.offsetParent !== null && !reach(el)).map((el) => el.id);
    });
    assert.deepEqual(outOfReach, []);
    await page.close();
});
