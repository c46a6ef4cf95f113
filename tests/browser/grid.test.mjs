// The grid in headless Chromium, served by the real server with the grid app added: titles
// that sort on the server, cells edited (accepted, kept by the app, refused by the server),
// several rows selected, and a grid of 10,000 rows shown and paged to its end without its
// rows in the page. No page may log an error.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_GRID_APP, KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, serveProgramCopy } from './harness.mjs';

const site = serveProgramCopy('grid', { apps: { 'grids.dll': 'KIVRA_GRID_APP' } });

async function openGrids() {
    const opened = await openAppPage(site.browser, site.baseUrl + 'grids');
    await log(opened.page, 'shown');
    return opened;
}

const log = (page, expected) => page.waitForFunction(
    (expected) => document.getElementById('labellog')?.textContent === expected, expected);
const texts = (page, selector) => page.$$eval(selector, (elements) => elements.map((e) => e.textContent.trim()));
const column = (page, id, n) => texts(page, `#${id} .el-table__body tbody tr td:nth-child(${n})`);
const cell = (row, col) => `#people .el-table__body tbody tr:nth-child(${row}) td:nth-child(${col})`;

test('a title sorts the rows on the server, the other way on a second click', async () => {
    const { page, errors } = await openGrids();
    assert.deepEqual(await texts(page, '#people thead th'), ['Name', 'City', 'Age'], 'the hidden column is left out');
    await page.click('#people thead th:nth-child(3)');
    await log(page, 'sort 2 up');
    assert.deepEqual(await column(page, 'people', 3), ['7', '31', '45', '52']);
    assert.deepEqual(await column(page, 'people', 1), ['Cy', 'Ann', 'Bo', 'Di']);
    assert.equal((await texts(page, '#people thead th:nth-child(3)'))[0], 'Age \u25B2');
    await page.click('#people thead th:nth-child(3)');
    await log(page, 'sort 2 down');
    assert.deepEqual(await column(page, 'people', 3), ['52', '45', '31', '7']);
    assert.equal(await page.$eval('#people td:nth-child(3) .cell', (c) => getComputedStyle(c).textAlign), 'right');
    assert.deepEqual(errors, []);
    await page.close();
});

test('an edit is taken, kept back by the app, or refused by the server', async () => {
    const { page, errors } = await openGrids();
    await page.click(cell(1, 1));
    await page.fill('#people input.kycelledit', 'Zoe');
    await page.press('#people input.kycelledit', 'Enter');
    await log(page, 'edit 0,1 Zoe');
    assert.deepEqual((await column(page, 'people', 1))[0], 'Zoe');

    await page.click(cell(2, 3));
    await page.fill('#people input.kycelledit', '0');
    await page.press('#people input.kycelledit', 'Enter');
    await log(page, 'kept 2,2 0');
    assert.equal((await column(page, 'people', 3))[1], '45', 'the app kept the old value');

    await page.click(cell(2, 3));
    await page.fill('#people input.kycelledit', 'old');
    await page.press('#people input.kycelledit', 'Enter');
    await page.waitForSelector('.el-message--warning:has-text("holds whole numbers only")');
    assert.equal((await column(page, 'people', 3))[1], '45', 'the server refused');
    assert.equal(await page.$('#people input.kycelledit'), null, 'the editor closed');

    await page.click(cell(3, 2));
    assert.equal(await page.$('#people input.kycelledit'), null, 'a read-only column opens no editor');
    assert.match(site.server.errorText, /input refused: app grids, form Form1, component People, event onsetedittext: .*whole numbers/);
    assert.deepEqual(errors, []);
    await page.close();
});

test('clicks select one row, Ctrl and Shift several', async () => {
    const { page, errors } = await openGrids();
    const selected = () => texts(page, '#people .el-table__body tr.current-row td:nth-child(1)');
    await page.click(cell(1, 2));
    await log(page, 'selected 1');
    await page.click(cell(3, 2), { modifiers: ['Control'] });
    await log(page, 'selected 1,3');
    assert.deepEqual(await selected(), ['Ann', 'Cy']);
    await page.click(cell(4, 2), { modifiers: ['Shift'] });
    await log(page, 'selected 3,4');
    await page.click(cell(1, 2), { modifiers: ['Control'] });
    await log(page, 'selected 1,3,4');
    assert.deepEqual(await selected(), ['Ann', 'Cy', 'Di']);
    await page.dblclick(cell(2, 2));
    await log(page, 'double Bo');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a grid of 10,000 rows shows a page of them and pages to its end', async () => {
    const { page, errors } = await openGrids();
    const rows = () => page.$$eval('#big .el-table__body tbody tr', (r) => r.length);
    assert.ok(await rows() <= 20, 'one page of rows in the page');
    assert.deepEqual((await column(page, 'big', 1)).slice(0, 2), ['1', '2']);
    // The answer to what the click posts.
    const answerTo = async (selector) => {
        const [answer] = await Promise.all([
            page.waitForResponse((r) => r.url().endsWith('/kivra/post')), page.click(selector)]);
        return answer.text();
    };
    const last = await answerTo('#big .el-pagination .el-pager li.number:last-child');
    await page.waitForFunction(() => document.querySelector('#big .el-table__body tbody tr:last-child td')?.textContent.trim() === '10000');
    assert.ok(await rows() <= 20);
    assert.ok(!last.includes('value 11') && last.includes('value 10000'), 'only the rows shown were sent');

    // One cell changed on the server sends that row, and an added row that row.
    await answerTo('#big .el-pagination .el-pager li.number:first-child');
    await page.waitForFunction(() => document.querySelector('#big .el-table__body tbody tr td')?.textContent.trim() === '1');
    const changed = await answerTo('#buttonchange');
    await page.waitForFunction(() => document.querySelector('#big .el-table__body tbody tr td:nth-child(2)')?.textContent.trim() === 'changed');
    await page.waitForFunction(() => document.querySelectorAll('#people .el-table__body tbody tr').length === 5);
    assert.ok(!changed.includes('value 2') && !changed.includes('Ann'), changed);
    assert.ok(changed.length < 1024, `${changed.length} bytes`);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a plain grid filled with more rows than a page holds comes back as the full table', async () => {
    const { page, errors } = await openGrids();
    assert.equal(await page.$('#plain .el-pagination'), null);
    await page.click('#buttonload');
    await page.waitForSelector('#plain .el-pagination');
    assert.deepEqual(await texts(page, '#plain thead th'), ['id', 'name']);
    assert.deepEqual((await column(page, 'plain', 2)).slice(0, 2), ['loaded 1', 'loaded 2']);
    assert.ok((await column(page, 'plain', 1)).length < 20);
    await page.click('#plain .el-pagination .el-pager li.number:last-child');
    await page.waitForFunction(() => document.querySelector('#plain .el-table__body tbody tr:last-child td')?.textContent.trim() === '150');
    assert.deepEqual(errors, []);
    await page.close();
});

test('the arrow keys move the selected row of the full table', async () => {
    const { page, errors } = await openGrids();
    await page.click(cell(1, 2));
    await log(page, 'selected 1');
    await page.keyboard.press('ArrowDown');
    await log(page, 'selected 2');
    await page.keyboard.press('ArrowDown');
    await log(page, 'selected 3');
    assert.deepEqual(await texts(page, '#people .el-table__body tr.current-row td:nth-child(1)'), ['Cy']);
    assert.deepEqual(errors, []);
    await page.close();
});
