// The README's examples, built as an author builds them: out of the source tree, with
// find_package(Kivra) against the SDK of a copy of the program folder (so the SDK must be
// relocatable), then run by the real server from that copy in headless Chromium. The plug-in
// example is built before the server starts (plug-ins load at start); the app examples after,
// so they must appear without a server rebuild or restart. Their controls are left unnamed.
// Also: a wrong prefix fails at configure time saying where the SDK is expected, and
// configuring and building write nothing into the program folder but the library.
//
// The example of the controls reference (docs/controls.md) is built and clicked the same way.
//
// A shipped plug-in, the label's (controls/KytLabel.cpp), is built the same way from its source
// alone and takes the place of the tree's kytlabel.dll in the copy, so every label the server
// draws here goes through a plug-in built from the SDK.
//
// The README's test example is built the same way with kivra_add_app_test and run by ctest:
// it passes, and fails naming the label once the example's handler says something else.
//
// Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_CHROMIUM, KIVRA_CMAKE, KIVRA_CTEST, KIVRA_README,
// KIVRA_CONTROLS_DOC, KIVRA_LABEL_PLUGIN.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { env, openAppPage, serveProgramCopy } from './harness.mjs';

// The code blocks of a page (the README, the controls reference), each marked by
// "<!-- example: <kind> <file> -->" on the line before it, by "<kind> <file>".
function markedExamples(page) {
    const text = fs.readFileSync(page, 'utf8');
    const examples = new Map();
    const marked = /<!-- example: (\S+) (\S+) -->\n```\w*\n([\s\S]*?)\n```/g;
    for (const [, kind, file, code] of text.matchAll(marked))
        examples.set(`${kind} ${file}`, code + '\n');
    return examples;
}

// Writes a project's files into dir and configures and builds it against sdk; answers the
// configure step's result when it fails there.
function buildProject(dir, files, sdk, settings = []) {
    fs.mkdirSync(dir, { recursive: true });
    for (const [name, content] of Object.entries(files))
        fs.writeFileSync(path.join(dir, name), content);
    const cmake = env('KIVRA_CMAKE');
    const configure = spawnSync(cmake, ['-S', dir, '-B', path.join(dir, 'build'), '-G', 'Ninja',
        `-DCMAKE_PREFIX_PATH=${sdk}`, ...settings], { encoding: 'utf8' });
    if (configure.status !== 0)
        return configure;
    const build = spawnSync(cmake, ['--build', path.join(dir, 'build')], { encoding: 'utf8' });
    assert.equal(build.status, 0, `${dir} does not build:\n${build.stdout}\n${build.stderr}`);
    return configure;
}

// Every file below dir, as relative paths.
const listing = (dir) => fs.readdirSync(dir, { recursive: true }).map(String).sort();

const examples = markedExamples(env('KIVRA_README'));
let workDir;
let programDir;
let server;
let baseUrl;
let browser;
// The program folder copied elsewhere: its SDK must find everything from where it lies.
serveProgramCopy('sdk', {
    below: path.join('moved', 'kivra'),
    upload: 'absent',
    prepare: buildPlugins,
    onReady: (site) => ({ workDir, programDir, server, baseUrl, browser } = site),
});

// The plug-in example and the shipped label plug-in, built into the copy before its server
// starts.
async function buildPlugins({ workDir, programDir }) {
    const plugin = examples.get('plugin BigButton.cpp');
    assert.ok(plugin && examples.get('plugin CMakeLists.txt'), 'the README has no marked plug-in example');
    const configured = buildProject(path.join(workDir, 'bigbutton'),
        { 'CMakeLists.txt': examples.get('plugin CMakeLists.txt'), 'BigButton.cpp': plugin },
        path.join(programDir, 'sdk'));
    assert.equal(configured.status, 0, configured.stderr);
    assert.ok(fs.existsSync(path.join(programDir, 'vcls', 'kytbutton__big.dll')));

    const label = path.join(programDir, 'vcls', 'kytlabel.dll');
    const treeBuilt = fs.readFileSync(label);
    const labelBuilt = buildProject(path.join(workDir, 'kytlabel'), {
        'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.25)\nproject(kytlabel CXX)\nfind_package(Kivra REQUIRED)\n'
            + 'kivra_add_control(kytlabel KytLabel.cpp)\n',
        'KytLabel.cpp': fs.readFileSync(env('KIVRA_LABEL_PLUGIN'), 'utf8'),
    }, path.join(programDir, 'sdk'));
    assert.equal(labelBuilt.status, 0, labelBuilt.stderr);
    assert.notDeepEqual(fs.readFileSync(label), treeBuilt, 'the label plug-in built from the SDK did not replace the tree\'s');
}

// Opens an app's page and waits until its start-up answer has been applied.
const openApp = (name) => openAppPage(browser, baseUrl + name);

const waitForText = (page, id, expected) => page.waitForFunction(
    ({ id, expected }) => document.getElementById(id)?.textContent.trim() === expected, { id, expected });

test('the README app, built outside the tree, runs at /hello and answers a real click', async () => {
    const source = examples.get('app Hello.cpp');
    assert.ok(source && examples.get('app CMakeLists.txt'), 'the README has no marked app example');
    const before = listing(programDir);
    buildProject(path.join(workDir, 'hello'),
        { 'CMakeLists.txt': examples.get('app CMakeLists.txt'), 'Hello.cpp': source }, path.join(programDir, 'sdk'));
    // The build wrote its library and nothing else into the program folder.
    assert.deepEqual(listing(programDir), [...before, 'apps/hello.dll'].sort());

    const { page, errors } = await openApp('hello');
    assert.equal(await page.title(), 'Hello');
    await waitForText(page, 'label1', 'Waiting');
    // A real click: it lands only when nothing lies on top of the button.
    await page.click('#button1');
    await waitForText(page, 'label1', 'Hello, world');
    assert.deepEqual(errors, []);
    await page.close();
});

// An app of another form class, with nothing named, that uses the plug-in example.
const bigApp = `#include <kivra/kivra.h>

class TOrdersForm : public TForm {
public:
    TButton* OkButton = new TButton(this);
    TLabel* Status = new TLabel(this);

    explicit TOrdersForm(TComponent* owner)
        : TForm(owner)
    {
        Caption = "Orders";
        OkButton->SetParent(this);
        OkButton->SetBounds(20, 20, 160, 60);
        OkButton->HelpKeyword = "big";
        OkButton->Caption = "Order";
        OkButton->OnClick = [this](TObject*) {
            Status->Caption = "Ordered";
            OkButton->Caption = "Again";
        };
        Status->SetParent(this);
        Status->SetBounds(20, 100, 200, 20);
        Status->Caption = "Nothing yet";
    }
};

KIVRA_APP(TOrdersForm)
`;

test('the README plug-in draws an unnamed form\'s button, takes its click and follows its caption', async () => {
    buildProject(path.join(workDir, 'orders'), {
        'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.25)\nproject(orders CXX)\nfind_package(Kivra REQUIRED)\n'
            + 'kivra_add_app(orders Orders.cpp)\n',
        'Orders.cpp': bigApp,
    }, path.join(programDir, 'sdk'));

    const { page, errors } = await openApp('orders');
    // Designer names: the form OrdersForm, its button Button1 and label Label1.
    const button = '#ordersform__button1';
    assert.equal(await page.$eval(button, (element) => element.classList.contains('is-round')), true);
    await waitForText(page, 'ordersform__label1', 'Nothing yet');
    await waitForText(page, 'ordersform__button1', 'Order');
    await page.click(button);
    await waitForText(page, 'ordersform__label1', 'Ordered');
    await waitForText(page, 'ordersform__button1', 'Again');
    assert.deepEqual(errors, []);
    await page.close();
});

// An app whose labels the label plug-in built from the SDK draws: one a link through its hint
// properties, one that answers a click with what it reads from them.
const linksApp = `#include <kivra/kivra.h>

class TLinksForm : public TForm {
public:
    TLabel* Home = new TLabel(this);
    TLabel* Status = new TLabel(this);

    explicit TLinksForm(TComponent* owner)
        : TForm(owner)
    {
        Caption = "Links";
        Home->SetParent(this);
        Home->SetBounds(20, 20, 200, 20);
        Home->Caption = "Home & away";
        kivra::sdk::setHintProperty(*Home, "href", "/hello?from=links");
        Status->SetParent(this);
        Status->SetBounds(20, 60, 300, 20);
        Status->Caption = "Click me";
        Status->OnClick = [this](TObject*) { Status->Caption = "Leads to " + kivra::sdk::hintProperty(*Home, "HREF"); };
    }
};

KIVRA_APP(TLinksForm)
`;

test('the shipped label plug-in, built from the SDK alone, draws a link from hint properties and takes a click', async () => {
    buildProject(path.join(workDir, 'links'), {
        'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.25)\nproject(links CXX)\nfind_package(Kivra REQUIRED)\n'
            + 'kivra_add_app(links Links.cpp)\n',
        'Links.cpp': linksApp,
    }, path.join(programDir, 'sdk'));

    const { page, errors } = await openApp('links');
    await waitForText(page, 'linksform__label1', 'Home & away');
    assert.equal(await page.$eval('#linksform__label1', (e) => [e.tagName, e.getAttribute('href')].join(' ')),
        'A /hello?from=links');
    await waitForText(page, 'linksform__label2', 'Click me');
    await page.click('#linksform__label2');
    await waitForText(page, 'linksform__label2', 'Leads to /hello?from=links');
    assert.deepEqual(errors, []);
    await page.close();
});

// Builds the app example of the controls reference marked "app <file>" as the app name.
function buildReferenceApp(name, file) {
    const source = markedExamples(env('KIVRA_CONTROLS_DOC')).get(`app ${file}`);
    assert.ok(source, `the controls reference has no marked example ${file}`);
    buildProject(path.join(workDir, name), {
        'CMakeLists.txt': `cmake_minimum_required(VERSION 3.25)\nproject(${name} CXX)\nfind_package(Kivra REQUIRED)\n`
            + `kivra_add_app(${name} ${file})\n`,
        [file]: source,
    }, path.join(programDir, 'sdk'));
}

test('the controls reference example runs: grid, list, memo and an aligned status bar', async () => {
    buildReferenceApp('reference', 'Orders.cpp');

    const { page, errors } = await openApp('reference');
    const status = await page.$eval('#ordersform__panel1', (e) => {
        const r = e.getBoundingClientRect();
        return [r.top, r.width, r.height];
    });
    assert.deepEqual(status, [400 - 32, 640, 32]);
    await page.click('#ordersform__stringgrid1 tbody tr:nth-child(2) td:nth-child(2)');
    await page.waitForFunction(() => document.getElementById('ordersform__panel1').textContent.includes('Order 1002'));
    assert.equal(await page.$eval('#ordersform__listbox1 .selected', (e) => e.textContent), 'Rome');
    await page.click('#ordersform__listbox1 .el-select-dropdown__item:has-text("Oslo")');
    await page.waitForFunction(() => document.getElementById('ordersform__memo1').value === 'City Oslo');
    assert.deepEqual(errors, []);
    await page.close();
});

test('the controls reference grid example runs: a sort, an edit kept and one taken, two rows selected', async () => {
    const source = markedExamples(env('KIVRA_CONTROLS_DOC')).get('app Stock.cpp');
    assert.ok(source, 'the controls reference has no marked grid example');
    buildProject(path.join(workDir, 'stock'), {
        'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.25)\nproject(stock CXX)\nfind_package(Kivra REQUIRED)\n'
            + 'kivra_add_app(stock Stock.cpp)\n',
        'Stock.cpp': source,
    }, path.join(programDir, 'sdk'));

    const { page, errors } = await openApp('stock');
    const grid = '#stockform__stringgrid1 .el-table__body tbody';
    const column = (n) => page.$$eval(`${grid} tr td:nth-child(${n})`, (cells) => cells.map((c) => c.textContent.trim()));
    await page.click('#stockform__stringgrid1 thead th:nth-child(2)');
    await page.waitForFunction((g) => document.querySelector(`${g} tr td`)?.textContent.trim() === 'Nuts', grid);
    assert.deepEqual(await column(2), ['80', '120', '300']);
    for (const [count, status, shown] of [['-5', 'Kept Nuts', '80'], ['95', 'Counted Nuts', '95']]) {
        await page.click(`${grid} tr:nth-child(1) td:nth-child(2)`);
        await page.fill('#stockform__stringgrid1 input.kycelledit', count);
        await page.press('#stockform__stringgrid1 input.kycelledit', 'Enter');
        await waitForText(page, 'stockform__label1', status);
        assert.equal((await column(2))[0], shown);
    }
    await page.click(`${grid} tr:nth-child(3) td:nth-child(3)`, { modifiers: ['Control'] });
    await waitForText(page, 'stockform__label1', '2 selected');
    assert.equal(await page.$$eval(`${grid} tr.current-row`, (rows) => rows.length), 2);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the controls reference dialog example runs: a dialog form renames, the title is downloaded', async () => {
    buildReferenceApp('dialogs', 'Dialogs.cpp');

    const { page, errors } = await openApp('dialogs');
    await page.click('#mainform__button1');
    await page.waitForSelector('#mainform__nameform', { state: 'visible' });
    assert.equal(await page.inputValue('#nameform__edit1'), 'Untitled');
    await page.fill('#nameform__edit1', 'Report');
    await page.click('#nameform__button1');
    await waitForText(page, 'mainform__label1', 'Report');
    await page.waitForSelector('#mainform__nameform', { state: 'hidden' });

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#mainform__button2')]);
    assert.equal(download.suggestedFilename(), 'title.csv');
    assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'title\r\nReport\r\n');
    assert.deepEqual(errors, []);
    await page.close();
});

test('the sharing example: a static counts the clicks of every page of the app, a form\'s member those of its page', async () => {
    buildReferenceApp('shared', 'Shared.cpp');

    const first = await openApp('shared');
    const second = await openApp('shared');
    const clicks = [[first.page, 'This page: 1', 'All pages: 1'], [first.page, 'This page: 2', 'All pages: 2'],
        [second.page, 'This page: 1', 'All pages: 3']];
    for (const [page, mine, all] of clicks) {
        await page.click('#sharedform__button1');
        await waitForText(page, 'sharedform__label1', mine);
        await waitForText(page, 'sharedform__label2', all);
        await waitForText(page, 'sharedform__label3', 'Pages open: 2');
    }
    assert.deepEqual([...first.errors, ...second.errors], []);
    await first.page.close();
    await second.page.close();
});

test('the keyboard example: focus, Enter and Esc, key events, a combo\'s text, a timer and a handler that throws', async () => {
    buildReferenceApp('desk', 'Desk.cpp');

    const { page, errors } = await openApp('desk');
    const focusedIn = () => page.evaluate(() => document.activeElement?.closest('[id]')?.id);
    // An input control gives its id to the input it holds.
    const inputOf = (id) => page.$eval(`#${id}`, (e) => (e.tagName === "INPUT" ? e : e.querySelector("input")).value);
    // ActiveControl focused the edit once the page was mounted; the combo's Text chose "lb".
    await page.waitForFunction(() => document.activeElement?.closest('#deskform__edit1') !== null);
    assert.equal(await inputOf('deskform__combobox1'), 'lb');

    // Enter clicks the Default button after the edit's change is posted; OnKeyDown saw the keys.
    await page.keyboard.type('1234.5');
    await page.keyboard.press('Enter');
    await waitForText(page, 'deskform__label1', '1,234.50 lb');
    await waitForText(page, 'deskform__label2', 'Key 13');
    // Enter left the field; back in it, a key with Shift.
    await page.focus('#deskform__edit1');
    await page.keyboard.press('Shift+KeyA');
    await waitForText(page, 'deskform__label2', 'Key 65 with Shift');
    // Esc clicks the Cancel button, whose handler clears the edit and focuses it again.
    await page.keyboard.press('Escape');
    await waitForText(page, 'deskform__label1', 'Cleared');
    assert.equal(await inputOf('deskform__edit1'), '');
    await page.waitForFunction(() => document.activeElement?.closest('#deskform__edit1') !== null);
    assert.equal(await focusedIn(), 'deskform__edit1');

    assert.equal(await page.$eval('#deskform__button3', (e) => e.title), 'Saves the order');
    // A handler that throws: its change reaches the page, a message box tells of the failure
    // without its reason, the log holds the line, and the page goes on.
    await page.keyboard.type(' 12 ');
    await page.click('#deskform__button3');
    await waitForText(page, 'deskform__label1', 'Saving 12');
    await page.waitForSelector('.el-message-box', { state: 'visible' });
    const boxText = await page.$eval('.el-message-box__message', (e) => e.textContent);
    assert.doesNotMatch(boxText, /could not be saved/);
    const line = 'handler failed: app desk, form DeskForm, component Button3, event onclick: the order could not be saved';
    for (let i = 0; i < 50 && !server.errorText.includes(line); ++i)
        await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(server.errorText.includes(line), server.errorText);
    await page.click('.el-message-box__btns button');
    await page.waitForSelector('.el-message-box', { state: 'hidden' });

    // The timer runs, Enabled false stops it in the page, true starts it again.
    const ticks = async () => Number(await page.$eval('#deskform__label3', (e) => e.textContent.trim()));
    await page.waitForFunction(() => Number(document.getElementById('deskform__label3').textContent) > 2);
    await page.click('#deskform__button4');
    await waitForText(page, 'deskform__button4', 'Start');
    const stopped = await ticks();
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.ok(await ticks() <= stopped + 1, 'the stopped timer went on ticking');
    await page.click('#deskform__button4');
    await waitForText(page, 'deskform__button4', 'Stop');
    await page.waitForFunction((n) => Number(document.getElementById('deskform__label3').textContent) > n + 2, await ticks());
    assert.deepEqual(errors, []);
    await page.close();
});

test('the menus and edits example: a masked phone number, a decimal amount, the menu bar and a popup menu', async () => {
    buildReferenceApp('entry', 'Entry.cpp');

    const { page, errors } = await openApp('entry');
    const top = (id) => page.$eval(`#${id}`, (e) => e.getBoundingClientRect().top);
    assert.equal(await top('entryform__maskedit1'), 61 + 8);
    // An input control gives its id to the input it holds.
    const phone = '#entryform__maskedit1';
    await page.click(phone);
    await page.keyboard.type('555-123-4567');
    assert.equal(await page.inputValue(phone), '(555) 123-4567');
    await page.keyboard.press('Enter');
    await waitForText(page, 'entryform__label1', 'Phone (555) 123-4567');

    const amount = '#entryform__floatspinedit1 input';
    await page.fill(amount, '2.5');
    await page.keyboard.press('Enter');
    await waitForText(page, 'entryform__label1', 'Amount 2.50');
    await page.click(amount, { button: 'right' });
    await page.click('#entryform__popupmenu1 li:has-text("Round")');
    await waitForText(page, 'entryform__label1', 'Rounded');
    assert.equal(await page.inputValue(amount), '3.00');

    await page.hover('.el-submenu__title:has-text("File")');
    // The separator is the line above Close.
    assert.equal(await page.$eval('.el-menu--popup .el-menu-item:has-text("Close")',
        (e) => getComputedStyle(e).borderTopStyle), 'solid');
    await page.click('.el-menu-item:has-text("Clear")');
    await waitForText(page, 'entryform__label1', 'Cleared');
    assert.equal(await page.inputValue(phone), '');
    assert.equal(await page.inputValue(amount), '0.00');
    assert.deepEqual(errors, []);
    await page.close();
});

test('the tree and check list example: a node chosen fills the list, checking counts', async () => {
    const source = markedExamples(env('KIVRA_CONTROLS_DOC')).get('app Tasks.cpp');
    assert.ok(source, 'the controls reference has no marked tree example');
    buildProject(path.join(workDir, 'tasks'), {
        'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.25)\nproject(tasks CXX)\nfind_package(Kivra REQUIRED)\n'
            + 'kivra_add_app(tasks Tasks.cpp)\n',
        'Tasks.cpp': source,
    }, path.join(programDir, 'sdk'));

    const { page, errors } = await openApp('tasks');
    await page.getByRole('treeitem', { name: 'Kitchen' }).click();
    await waitForText(page, 'tasksform__label1', 'Kitchen: 0 of 3 done');
    await page.locator('#tasksform__checklistbox1 .el-checkbox', { hasText: 'Paint the door' }).click();
    await waitForText(page, 'tasksform__label1', 'Kitchen: 1 of 3 done');
    // Another project starts its own lines unchecked.
    await page.getByRole('treeitem', { name: 'Garden' }).click();
    await waitForText(page, 'tasksform__label1', 'Garden: 0 of 2 done');
    assert.equal(await page.getByRole('checkbox', { name: 'Mow the lawn' }).isChecked(), false);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a prefix that is no program folder\'s sdk fails at configure time and says where the SDK belongs', () => {
    // The SDK folder alone, away from its program folder; and a folder with no SDK at all.
    const lonely = path.join(workDir, 'lonely', 'sdk');
    fs.cpSync(path.join(programDir, 'sdk'), lonely, { recursive: true });
    const files = { 'CMakeLists.txt': examples.get('app CMakeLists.txt'), 'Hello.cpp': examples.get('app Hello.cpp') };
    const cases = [
        { prefix: lonely, says: 'expected in the program folder of a built server' },
        { prefix: path.join(workDir, 'nowhere'), says: 'KivraConfig.cmake' },
    ];
    for (const [i, c] of cases.entries()) {
        const result = buildProject(path.join(workDir, `wrong${i}`), files, c.prefix);
        assert.notEqual(result.status, 0, c.prefix);
        assert.match(result.stderr.replace(/\s+/g, ' '), new RegExp(c.says), c.prefix);
    }
    assert.equal(fs.existsSync(path.join(workDir, 'lonely', 'apps')), false);
});

test('the SDK functions without the package name the setting they lack instead of writing at the root', () => {
    const dir = path.join(workDir, 'bare');
    const sdkFunctions = path.join(programDir, 'sdk', 'lib', 'cmake', 'Kivra', 'KivraSdk.cmake');
    const result = buildProject(dir, {
        'CMakeLists.txt': `cmake_minimum_required(VERSION 3.25)\nproject(bare CXX)\ninclude("${sdkFunctions}")\n`
            + 'kivra_add_app(bare Bare.cpp)\n',
        'Bare.cpp': examples.get('app Hello.cpp'),
    }, path.join(programDir, 'sdk'));
    assert.notEqual(result.status, 0);
    assert.match(result.stderr.replace(/\s+/g, ' '), /bare: KIVRA_APPS_DIR is not set/);
});

test('the README app\'s test, built with kivra_add_app_test outside the tree, passes, and names the label when the handler changes', () => {
    const hello = examples.get('app Hello.cpp');
    const files = {
        'CMakeLists.txt': examples.get('test CMakeLists.txt'),
        'Hello.cpp': hello,
        'HelloTest.cpp': examples.get('test HelloTest.cpp'),
    };
    assert.ok(files['CMakeLists.txt'] && files['HelloTest.cpp'], 'the README has no marked test example');
    // The library is built beside the test, so the program folder the server runs keeps its own.
    const run = (dir) => {
        buildProject(dir, files, path.join(programDir, 'sdk'), [`-DKIVRA_APPS_DIR=${path.join(dir, 'apps')}`]);
        return spawnSync(env('KIVRA_CTEST'), ['--test-dir', path.join(dir, 'build'), '--output-on-failure'],
            { encoding: 'utf8' });
    };
    const passing = run(path.join(workDir, 'hellotest'));
    assert.equal(passing.status, 0, passing.stdout + passing.stderr);
    assert.match(passing.stdout, /100% tests passed, 0 tests failed out of 1/);

    files['Hello.cpp'] = hello.replace('"Hello, world"', '"Hello, you"');
    assert.notEqual(files['Hello.cpp'], hello);
    const failing = run(path.join(workDir, 'hellotest-changed'));
    assert.notEqual(failing.status, 0, failing.stdout);
    assert.match(failing.stdout, /Label1: Caption is "Hello, you", expected "Hello, world"/);
});
