// Pages used from the keyboard alone, in headless Chromium against the real server: Tab and
// Shift+Tab visit every control in the author's order (each tab of the demo, the control
// gallery, the orders example), and Enter, Space, Esc and the arrows work every kind of
// control. Dialogs take the focus, keep Tab inside and give the focus back when they close;
// Alt and a caption's marked letter press its control; status changes an app announces and
// a handler's failure reach the live regions. No page may log an error.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_GALLERY_APP, KIVRA_SHOWCASE_APP, KIVRA_CRASH_APP,
// KIVRA_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, serveProgramCopy } from './harness.mjs';

let baseUrl;
let browser;
serveProgramCopy('keyboard', {
    apps: { 'gallery.dll': 'KIVRA_GALLERY_APP', 'showcase.dll': 'KIVRA_SHOWCASE_APP', 'crash.dll': 'KIVRA_CRASH_APP' },
    onReady: (site) => ({ baseUrl, browser } = site),
});

const waitForText = (page, id, expected) => page.waitForFunction(
    ({ id, expected }) => document.getElementById(id)?.textContent.trim() === expected, { id, expected });

// What has the focus, named by the id of the nearest element that has one (an input inside a
// date picker is the picker's), or "body" when nothing does.
const focused = (page) => page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body)
        return 'body';
    return el.closest('[id]')?.id ?? el.tagName.toLowerCase();
});

async function press(page, key, times = 1) {
    for (let i = 0; i < times; i++)
        await page.keyboard.press(key);
}

// The stops that Tab (or Shift+Tab) visits from the start of the page (its end) until the
// focus leaves the page or comes round to an element it visited.
async function walk(page, key) {
    await page.evaluate((backwards) => {
        // A mark that the walk starts from, taken out again.
        const mark = document.createElement('span');
        mark.tabIndex = -1;
        if (backwards)
            document.body.append(mark);
        else
            document.body.prepend(mark);
        mark.focus();
        mark.remove();
        document.querySelectorAll('[data-walked]').forEach((el) => el.removeAttribute('data-walked'));
    }, key.startsWith('Shift'));
    const stops = [];
    for (let i = 0; i < 40; i++) {
        await page.keyboard.press(key);
        const at = await page.evaluate(() => {
            const el = document.activeElement;
            if (!el || el === document.body || el.hasAttribute('data-walked'))
                return null;
            el.setAttribute('data-walked', '');
            return el.closest('[id]')?.id ?? el.tagName.toLowerCase();
        });
        if (at === null)
            break;
        stops.push(at);
    }
    return stops;
}

test('Tab and Shift+Tab reach every control of each page in its order', async () => {
    const cases = [
        { app: 'demo', stops: ['tab-0', 'button1', 'edit1', 'button2', 'button3', 'itemsgrid'] },
        {
            app: 'demo', tab: 1,
            stops: ['tab-1', 'listbox1', 'stringgrid1', 'radiogroup1', 'datetimepicker1', 'spinedit1', 'buttonask'],
        },
        {
            app: 'gallery',
            stops: ['button1', 'button2', 'checkbox1', 'combobox1', 'memo1', 'buttontoggle', 'buttontimer', 'form2__button1'],
        },
        { app: 'orders', stops: ['grid', 'editbutton', 'addbutton', 'importbutton', 'exportbutton', 'whobutton', 'demobutton'] },
    ];
    for (const c of cases) {
        const where = `${c.app}${c.tab ? `, tab ${c.tab}` : ''}`;
        const { page, errors } = await openAppPage(browser, baseUrl + c.app);
        if (c.tab) {
            await page.focus('#tab-0');
            await press(page, 'ArrowRight', c.tab);
            await page.waitForSelector(`#pane-${c.tab}`, { state: 'visible' });
        }
        // Controls other helpers add (a main menu) may follow; the form's own come first.
        const forward = await walk(page, 'Tab');
        assert.deepEqual(forward.slice(0, c.stops.length), c.stops, where);
        const backward = (await walk(page, 'Shift+Tab')).filter((id) => c.stops.includes(id));
        assert.deepEqual(backward, [...c.stops].reverse(), `${where}, backwards`);
        assert.deepEqual(errors, [], where);
        await page.close();
    }
});

test('the keys work each control of the demo, the upload and the message boxes included', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'demo');
    await page.focus('#button1');
    await press(page, 'Enter');
    await waitForText(page, 'label1', 'Clicked 1');
    await press(page, 'Space');
    await waitForText(page, 'label1', 'Clicked 2');
    await press(page, 'Tab');
    await page.keyboard.type('typed');
    await press(page, 'Tab');
    await press(page, 'Enter');
    await waitForText(page, 'label1', 'typed');

    // The upload button opens the browser's chooser; the file picked is uploaded.
    const chooser = page.waitForEvent('filechooser');
    await press(page, 'Tab');
    await press(page, 'Enter');
    await (await chooser).setFiles({ name: 'keys.txt', mimeType: 'text/plain', buffer: Buffer.from('keys') });
    await waitForText(page, 'label1', 'keys.txt');

    // The arrows switch the tabs; the server hears of it.
    await page.focus('#tab-0');
    await press(page, 'ArrowRight');
    await page.waitForSelector('#pane-1', { state: 'visible' });

    const cases = [
        { id: 'listbox1', keys: ['ArrowDown'], log: 'City: Oslo' },
        { id: 'listbox1', keys: ['End'], log: 'City: Lima' },
        { id: 'stringgrid1', keys: ['ArrowDown'], log: 'Row 2: Rome' },
        { id: 'stringgrid1', keys: ['End', 'Control+End'], log: 'Row 3: Lima' },
        { id: 'stringgrid1', keys: ['PageUp'], log: 'Row 1: Oslo' },
        { id: 'radiogroup1', keys: ['ArrowRight'], log: 'Size: Large' },
        { id: 'radiogroup1', keys: ['ArrowLeft'], log: 'Size: Medium' },
    ];
    for (const c of cases) {
        await page.focus(`#${c.id}${c.id === 'radiogroup1' ? ' [role=radio][tabindex="0"]' : ''}`);
        for (const key of c.keys)
            await press(page, key);
        await waitForText(page, 'labelmore', c.log).catch(async () => {
            assert.fail(`${c.keys} on ${c.id}: the log says "${await page.$eval('#labelmore', (l) => l.textContent)}"`);
        });
    }
    // The grid outlines the cell the keys moved to.
    await page.focus('#stringgrid1');
    await press(page, 'ArrowLeft');
    await page.waitForFunction(() => document.querySelector('#stringgrid1 [data-kivra-cell]')?.textContent === 'Norway');

    // A date is typed and taken with Enter; the spin edit steps with the arrows.
    await page.focus('#datetimepicker1');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('2026-03-15');
    await press(page, 'Enter');
    await waitForText(page, 'labelmore', 'Date: 2026-03-15');
    await press(page, 'Escape');
    await page.focus('#spinedit1 input');
    await press(page, 'ArrowUp', 2);
    await page.waitForFunction(() => document.querySelector('#progressbar1').getAttribute('aria-valuenow') === '60');

    // A question box takes the focus and gives it back; its answer is chosen with the keys.
    await page.focus('#buttonask');
    await press(page, 'Enter');
    await page.waitForSelector('.el-message-box', { state: 'visible' });
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('.el-message-box')), true);
    await press(page, 'Tab');
    await press(page, 'Tab');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('.el-message-box')), true, 'Tab stays in the box');
    await page.getByRole('button', { name: 'No' }).focus();
    await press(page, 'Enter');
    await page.waitForFunction(() => document.querySelector('.el-message-box__message')?.textContent.includes('The log stays.'));
    await press(page, 'Enter');
    await page.waitForFunction(() => !document.querySelector('.el-message-box__wrapper:not([style*="display: none"])'));
    await page.waitForFunction(() => document.activeElement?.id === 'buttonask');
    assert.deepEqual(errors, []);
    await page.close();
});

test('the keys work each control of the gallery', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'gallery');
    const cases = [
        { id: 'button2', keys: ['Enter'], log: 'flat' },
        { id: 'checkbox1', keys: ['Space'], log: 'checked true' },
        { id: 'checkbox1', keys: ['Space'], log: 'checked false' },
        // The first arrow opens the list on its first item.
        { id: 'combobox1', keys: ['ArrowDown', 'ArrowDown', 'Enter'], log: 'chose 0 One' },
        { id: 'combobox1', keys: ['ArrowDown', 'ArrowDown', 'Enter'], log: 'chose 1 Two' },
        { id: 'memo1', keys: ['h', 'i', 'Tab'], log: 'memo hi' },
        { id: 'form2__button1', keys: ['Space'], log: 'inner' },
    ];
    for (const c of cases) {
        await page.focus(c.id === 'checkbox1' ? '#checkbox1 input' : `#${c.id}`);
        for (const key of c.keys)
            await press(page, key);
        await waitForText(page, 'labellog', c.log).catch(async () => {
            assert.fail(`${c.keys} on ${c.id}: the log says "${await page.$eval('#labellog', (l) => l.textContent)}"`);
        });
    }
    await page.focus('#buttontoggle');
    await press(page, 'Enter');
    await page.waitForSelector('#button1[disabled]');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a dialog form takes the focus, keeps Tab inside, and gives the focus back when it closes', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'orders');
    const stops = ['editform__itemedit', 'editform__countedit', 'editform__okbutton', 'editform__cancelbutton'];
    const inDialog = () => page.evaluate(() => !!document.activeElement?.closest('.el-dialog__wrapper'));

    await page.focus('#editbutton');
    await press(page, 'Enter');
    await page.waitForSelector('#editform', { state: 'visible' });
    await page.waitForFunction(() => document.activeElement?.id === 'editform__itemedit');
    const seen = [];
    for (let i = 0; i < 8; i++) {
        await press(page, 'Tab');
        assert.equal(await inDialog(), true, `Tab ${i + 1} stays in the dialog`);
        seen.push(await focused(page));
    }
    for (const stop of stops)
        assert.ok(seen.includes(stop), `Tab reaches ${stop}: ${seen}`);
    await page.focus('#editform__itemedit');
    await press(page, 'Shift+Tab');
    assert.equal(await inDialog(), true, 'Shift+Tab from the first control stays in the dialog');
    // The label "&Count" sends the focus to its edit.
    await press(page, 'Alt+C');
    assert.equal(await focused(page), 'editform__countedit');

    // Esc cancels; the focus is back on the button that opened the dialog.
    await press(page, 'Escape');
    await waitForText(page, 'status', 'Edit cancelled');
    await page.waitForSelector('#editform', { state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.id === 'editbutton');

    // OK from the keyboard saves; the status change is announced.
    await press(page, 'Enter');
    await page.waitForFunction(() => document.activeElement?.id === 'editform__itemedit');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Plums');
    await page.focus('#editform__okbutton');
    await press(page, 'Enter');
    await waitForText(page, 'status', 'Saved row 1');
    await waitForText(page, 'kivra__status', 'Saved row 1');
    await page.waitForFunction(() => document.activeElement?.id === 'editbutton');

    // An input box, from the keyboard too.
    await page.focus('#addbutton');
    await press(page, 'Enter');
    await page.waitForSelector('.el-message-box', { state: 'visible' });
    await page.waitForFunction(() => !!document.activeElement?.closest('.el-message-box'));
    await page.keyboard.type('Figs');
    await press(page, 'Enter');
    await waitForText(page, 'status', 'Added Figs');
    await page.waitForFunction(() => document.activeElement?.id === 'addbutton');

    // The grid moves its row with the arrows, keys faster than the answers included, and
    // Edit... takes the row chosen.
    await page.focus('#grid');
    await press(page, 'ArrowDown', 2);
    await page.waitForFunction(() => document.querySelector('#grid .current-row')?.textContent.startsWith('Figs'));
    await page.focus('#editbutton');
    await press(page, 'Enter');
    await page.waitForFunction(() => document.activeElement?.id === 'editform__itemedit');
    assert.equal(await page.inputValue('#editform__itemedit'), 'Figs');
    await press(page, 'Escape');
    await waitForText(page, 'status', 'Edit cancelled');
    assert.deepEqual(errors, []);
    await page.close();
});

test('Alt and a caption\'s marked letter press its control, and the letter is underlined', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'gallery');
    // The label "&Number" names the combo box and sends the focus there; its text drops the mark.
    await waitForText(page, 'labelcombo', 'Number');
    await press(page, 'Alt+N');
    assert.equal(await focused(page), 'combobox1');
    // "&Button" has no handler: the focus shows that Alt+B pressed it.
    await press(page, 'Alt+B');
    assert.equal(await focused(page), 'button1');
    const underlined = await page.evaluate(() => [...(CSS.highlights.get('kivra-accelerator') ?? [])].map((r) => r.toString()));
    for (const letter of ['B', 'N'])
        assert.ok(underlined.includes(letter), `${letter} is underlined: ${underlined}`);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the accelerators of a check box, a group box, a radio group and a tab, and Enter on a list and a label', async () => {
    const { page, errors } = await openAppPage(browser, baseUrl + 'showcase');
    // The tab, where the focus is, tells its sheet's accelerator.
    assert.equal(await page.$eval('#pagecontrol1 #tab-0', (t) => t.getAttribute('aria-keyshortcuts')), 'Alt+F');
    await page.focus('#pagecontrol1 #tab-0');
    await press(page, 'ArrowRight');
    await waitForText(page, 'labellog', 'page 1');
    const cases = [
        { keys: ['Alt+R'], log: 'check on' },
        { keys: ['Alt+F'], log: 'page 0' },
        // The focus goes into the group, to its chosen item or else its first; the arrow moves on.
        { keys: ['Alt+Z', 'ArrowRight'], log: 'group 1' },
        { keys: ['Alt+G'], log: 'enter' },
    ];
    for (const c of cases) {
        for (const key of c.keys)
            await press(page, key);
        await waitForText(page, 'labellog', c.log).catch(async () => {
            assert.fail(`${c.keys}: the log says "${await page.$eval('#labellog', (l) => l.textContent)}"`);
        });
    }
    await page.focus('#listbox1');
    await press(page, 'ArrowDown');
    await waitForText(page, 'labellog', 'list 0 Alpha');
    await press(page, 'Enter');
    await waitForText(page, 'labellog', 'list double');
    // A label that handles a double click is a tab stop that Enter presses.
    await page.focus('#labeldouble');
    await press(page, 'Enter');
    await waitForText(page, 'labellog', 'label double');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a handler that throws is announced as an alert', async () => {
    const { page } = await openAppPage(browser, baseUrl + 'crash');
    assert.equal(await page.$eval('#kivra__alert', (r) => r.getAttribute('role')), 'alert');
    // The fixture places its controls on top of each other; the click goes to the button.
    await page.dispatchEvent('#button2', 'click');
    await page.waitForSelector('.el-message-box', { state: 'visible' });
    await page.waitForFunction(() => document.getElementById('kivra__alert').textContent !== '');
    assert.equal(await page.$eval('#kivra__alert', (r) => r.textContent),
        await page.$eval('.el-message-box__message', (m) => m.textContent.trim()));
    await page.close();
});
