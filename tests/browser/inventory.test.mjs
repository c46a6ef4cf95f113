// The inventory example against a SQLite database in headless Chromium: its 3,000 rows show a
// page at a time, the filter asks the database again, an edit is written back (and one the
// database refuses keeps the cell), and the rows shown download as CSV.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openAppPage, serveProgramCopy } from './harness.mjs';

const site = serveProgramCopy('inventory', {
    prepare: ({ programDir }) => {
        const file = path.join(programDir, 'config.json');
        const config = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
        config.connectionstring = 'DriverID=SQLite;Server=;Database=inventory.db;User_Name=;Password=;';
        fs.writeFileSync(file, JSON.stringify(config), { mode: 0o600 });
    },
});

const status = (page, expected) => page.waitForFunction(
    (expected) => document.getElementById('status')?.textContent === expected, expected);
const grid = '#grid .el-table__body tbody';
const column = (page, n) => page.$$eval(`${grid} tr td:nth-child(${n})`, (cells) => cells.map((c) => c.textContent.trim()));

async function filtered(text) {
    const opened = await openAppPage(site.browser, site.baseUrl + 'inventory');
    await status(opened.page, '3000 rows');
    await opened.page.fill('#filter', text);
    await opened.page.press('#filter', 'Enter');
    return opened;
}

async function editCount(page, row, count) {
    await page.click(`${grid} tr:nth-child(${row}) td:nth-child(4)`);
    await page.fill('#grid input.kycelledit', count);
    await page.press('#grid input.kycelledit', 'Enter');
}

test('3,000 rows page, filter, sort, save and export', async () => {
    const { page, errors } = await filtered('Item 29');
    await status(page, '100 rows');
    assert.equal((await column(page, 2))[0], 'Item 2900');

    await page.click('#grid thead th:nth-child(4)');
    await page.waitForFunction(() => document.querySelector('#grid thead th:nth-child(4)').textContent.includes('\u25B2'));
    const counts = (await column(page, 4)).map(Number);
    assert.deepEqual(counts, [...counts].sort((a, b) => a - b), 'sorted by value');

    const item = (await column(page, 2))[1];
    await editCount(page, 2, '-1');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Not saved: '));
    assert.notEqual((await column(page, 4))[1], '-1', 'the database refused, the cell kept its count');
    await editCount(page, 2, '777');
    await status(page, `Saved ${item}`);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportbutton')]);
    assert.equal(download.suggestedFilename(), 'inventory.csv');
    const lines = fs.readFileSync(await download.path(), 'utf8').trim().split('\r\n');
    assert.equal(lines.length, 101);
    assert.equal(lines[0], 'id,item,shelf,count');
    assert.ok(lines.some((l) => l.startsWith(`${Number(item.slice(5))},${item},`) && l.endsWith(',777')), item);
    assert.deepEqual(errors, []);
    await page.close();

    // A new page reads what was saved.
    const again = await filtered(item);
    await status(again.page, '1 rows');
    assert.deepEqual(await column(again.page, 4), ['777']);
    await again.page.close();
});

test('the whole table shows a page of rows and pages on', async () => {
    const { page, errors } = await openAppPage(site.browser, site.baseUrl + 'inventory');
    await status(page, '3000 rows');
    assert.ok((await column(page, 1)).length < 30);
    await page.click('#grid .el-pagination .el-pager li.number:last-child');
    await page.waitForFunction((g) => document.querySelector(`${g} tr:last-child td`)?.textContent.trim() === '3000', grid);
    assert.deepEqual(errors, []);
    await page.close();
});
