// The orders example in headless Chromium: a list form edits a row in a dialog form shown
// with ShowModal (OK, Cancel, Esc, Enter), adds one through an input box, imports rows from an
// uploaded CSV file (and refuses one over the dialog's limit), exports the list as CSV (the
// downloaded bytes are read), reads its client's facts and moves the page to another app.
// No page may log an error.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openAppPage, serveProgramCopy } from './harness.mjs';

let workDir;
let baseUrl;
let browser;
serveProgramCopy('forms', { upload: 'empty', onReady: (site) => ({ workDir, baseUrl, browser } = site) });

const waitForText = (page, id, expected) => page.waitForFunction(
    ({ id, expected }) => document.getElementById(id)?.textContent.trim() === expected, { id, expected });
const gridText = (page) => page.$eval('#grid', (grid) => grid.textContent);
const dialogShown = (page) => page.waitForSelector('#editform', { state: 'visible' });

async function openEdit(page) {
    await page.click('#editbutton');
    await dialogShown(page);
}

test('a list form edits its rows in a dialog form', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'orders');
    assert.equal(await page.$('#editform'), null, 'the dialog is no part of the page before it is shown');

    // OK takes the edit into the list; the dialog is freed and leaves the page.
    await openEdit(page);
    assert.equal(await page.inputValue('#editform__itemedit'), 'Apples');
    await page.fill('#editform__itemedit', 'Bananas');
    await page.fill('#editform__countedit', '7');
    await page.click('#editform__okbutton');
    await waitForText(page, 'status', 'Saved row 1');
    await page.waitForSelector('#editform', { state: 'detached' });
    assert.match(await gridText(page), /Bananas7/);

    // Cancel and Esc leave the list as it was.
    for (const close of [(p) => p.click('#editform__cancelbutton'), (p) => p.keyboard.press('Escape')]) {
        await openEdit(page);
        await page.fill('#editform__itemedit', 'Cherries');
        await page.click('#editform__itemedit');
        // The answer that closes the dialog rebuilds the page without it, status and all.
        await close(page);
        await page.waitForSelector('#editform', { state: 'detached' });
        assert.equal((await page.textContent('#status')).trim(), 'Edit cancelled');
        assert.doesNotMatch(await gridText(page), /Cherries/);
    }

    // Enter in a field of the dialog leaves it, so that its text is posted, then presses the
    // dialog's Default button, OK.
    await openEdit(page);
    await page.fill('#editform__itemedit', 'Dates');
    await page.press('#editform__itemedit', 'Enter');
    await waitForText(page, 'status', 'Saved row 1');
    await page.waitForSelector('#editform', { state: 'detached' });
    assert.match(await gridText(page), /Dates7/);

    // An input box adds a row.
    await page.click('#addbutton');
    await page.waitForSelector('.el-message-box__input input', { state: 'visible' });
    await page.fill('.el-message-box__input input', 'Figs "dates" <b>');
    await page.click('.el-message-box__btns .el-button--primary');
    await waitForText(page, 'status', 'Added Figs "dates" <b>');
    assert.match(await gridText(page), /Figs "dates" <b>1/);

    assert.deepEqual(errors, []);
    await page.close();
});

test('rows are imported from an uploaded file and the list is downloaded as CSV', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'orders');

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#importbutton')]);
    assert.equal(await chooser.element().getAttribute('accept'), '.csv,.txt');
    await chooser.setFiles({ name: 'Fruit list.csv', mimeType: 'text/csv', buffer: Buffer.from('Kiwis,3\r\nPlums,5\r\n') });
    await waitForText(page, 'status', 'Imported 2 rows from Fruit list.csv');
    assert.match(await gridText(page), /Kiwis3.*Plums5/);

    // Over the dialog's limit of 64 KB: the page does not send it.
    const [big] = await Promise.all([page.waitForEvent('filechooser'), page.click('#importbutton')]);
    await big.setFiles({ name: 'big.csv', mimeType: 'text/csv', buffer: Buffer.alloc(70 * 1024, 'a') });
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('big.csv not imported'));
    assert.equal(fs.readdirSync(path.join(workDir, 'upload')).filter((f) => f.endsWith('.csv')).length, 1);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportbutton')]);
    assert.equal(download.suggestedFilename(), 'orders.csv');
    const bytes = fs.readFileSync(await download.path(), 'utf8');
    assert.equal(bytes, 'Item,Count\r\nApples,4\r\nPears,2\r\nKiwis,3\r\nPlums,5\r\n');

    // The download was answered once.
    const again = await fetch(new URL(download.url()));
    assert.equal(again.status, 404);

    assert.deepEqual(errors, []);
    await page.close();
});

test('the app reads its client: address, window and the address bar', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'orders?customer=Ada%20L');
    await page.click('#whobutton');
    const size = await page.evaluate(() => `${window.innerWidth}x${window.innerHeight}`);
    await waitForText(page, 'status', `Address 127.0.0.1, window ${size}, customer Ada L`);

    // Navigate moves the page to another app.
    await Promise.all([page.waitForURL(baseUrl + 'demo?from=orders'), page.click('#demobutton')]);
    await page.waitForFunction(() => document.title === 'Kivra Demo');
    assert.deepEqual(errors, []);
    await page.close();
});
