// The controls reference (docs/controls.md) names every public name of the SDK the program
// folder ships: its classes and structs, their public members, the enumerations and their
// values, the constants, the type names, the functions and the macros of each header. A name
// the reference does not mention, and no exception below explains, fails the test with the
// header it comes from, so that a member added to the SDK gets its line in the reference.
//
// The names are read from the headers as they are written here (one declaration a line);
// the reading is checked on a small header of every kind of declaration.
//
// Environment (set by ctest): KIVRA_SDK_HEADERS (the shipped headers, separated by ","),
// KIVRA_CONTROLS_DOC.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

// Names that need no line of the reference, each with the reason.
const exceptions = new Map(Object.entries({
    // The export attribute and the macros behind the one-line exports.
    KIVRA_EXPORT: 'the attribute of the exports KIVRA_APP and KIVRA_CONTROL write',
    KIVRA_PLUGIN_SLOTS: 'the list of slots KIVRA_CONTROL expands',
    KIVRA_SLOT_METHOD_noLines: 'how ControlPlugin declares its slots',
    KIVRA_SLOT_METHOD_required: 'how ControlPlugin declares its slots',
    JsonMembers: 'how a Json object keeps its members',
    ParentCustomHint: 'the server\'s mark of a control whose state changed',
    // What the server and the library loader use; an app or a plug-in has no call for them.
    createForm: 'what KIVRA_APP expands to',
    kyPropertyChanged: 'the change notice a property write sends',
    kyKeepFarOwner: 'where a property far from its component finds it',
    kyForgetFarOwner: 'where a property far from its component finds it',
    kyFarOwner: 'where a property far from its component finds it',
    PublishedOwner: 'how a property finds its component',
    CloseFinishedModals: 'the server closes dialogs after each event',
    DropModals: 'the server drops dialogs when their page goes away',
    WindowResized: 'the server reports the page window\'s size',
    ExpectAnswer: 'the message box calls keep their handlers with it',
    Answer: 'the server hands the page\'s answer to a message box',
    AnswerText: 'the text of an input box\'s answer while its handler runs',
    Offered: 'the server checks that an answer is one the box offered',
    AnswerOwed: 'the server refuses events beneath an open message box',
    TPageCover: 'what PageCover answers, described with it',
    PageStale: 'the page generator\'s bookkeeping',
    MarkPageStale: 'the page generator\'s bookkeeping',
    PageBuilt: 'the page generator\'s bookkeeping',
    SetActiveForm: 'the server sets the form whose page it answers',
    ActiveFormScope: 'the server sets the form whose page it answers',
    FindControlByHandle: 'the server finds an event\'s control by its handle',
    SetHandleSource: 'tests replace the random source of handles',
    AbandonForm: 'the crash guard forgets a form whose code crashed',
    TakeDownload: 'the server hands a download to its page',
    PendingDownload: 'the server hands a download to its page',
    WebHost: 'what the server lends the web functions',
    SetWebHost: 'what the server lends the web functions',
    notice: 'what the server lends the web functions',
    uploadFolder: 'what the server lends the web functions',
    Uploaded: 'the upload plug-in reports a stored file',
    RefusedInPage: 'the upload plug-in reports a file the page refused',
    TransactionStep: 'the server\'s side of the query API',
    DatabaseFunctions: 'the server\'s side of the query API',
    setDatabaseFunctions: 'the server\'s side of the query API',
    databaseFunctions: 'the server\'s side of the query API',
    context: 'the server\'s side of the query API',
    Data: 'how query results hold their rows',
    Iterator: 'what range-for over Rows uses',
    Indexer: 'what Strings[i] is made of',
    Line: 'what Strings[i] is made of',
    Column: 'what Cells[col][row] is made of',
    Cell: 'what Cells[col][row] is made of (TStringGrid::Cell is in the reference)',
    TGridCells: 'what Cells[col][row] is made of',
    TStringsText: 'what a memo\'s Text is made of',
    TControlScrollBar: 'a form property the page shows nothing of',
    TDragDockObject: 'the type of a docking event the page never posts',
    TStartDockEvent: 'the type of a docking event the page never posts',
    TEndDragEvent: 'the type of a docking event the page never posts',
    OnStartDock: 'a docking event the page never posts',
    OnEndDock: 'the form plug-in reports an upload\'s end with it',
    THelpEvent: 'the type of a help event the page never posts',
    OnHelp: 'a help event the page never posts',
    DesignInfo: 'the page\'s mark of a running timer',
    ParentWindow: 'a handle the page never uses',
}));

const count = (line, ch) => line.split(ch).length - 1;

// The lines of a header without comments, string literals and the bodies of macros (their
// continuation lines), and without the further lines of a declaration written on several.
function declarations(text) {
    const lines = [];
    let macro = false;
    let parentheses = 0;
    for (const line of text
        .replace(/\/\*[\s\S]*?\*\//g, '')
        .replace(/"(?:[^"\\\n]|\\.)*"/g, '""')
        .replace(/\/\/.*$/gm, '')
        .split('\n')) {
        const code = line.trimEnd();
        if (!macro && parentheses === 0)
            lines.push(line);
        macro = code.endsWith('\\');
        if (!macro)
            parentheses = Math.max(0, parentheses + count(code, '(') - count(code, ')'));
    }
    return lines;
}

const keywords = new Set(['operator', 'return', 'if', 'static_cast', 'reinterpret_cast', 'const_cast', 'requires',
    'decltype', 'sizeof', 'noexcept', 'alignof', 'explicit', 'virtual', 'static', 'inline', 'constexpr', 'const',
    'friend', 'using', 'template', 'typename', 'class', 'struct', 'enum', 'public', 'protected', 'private',
    'override', 'default', 'delete', 'namespace', 'std', 'KY_VCL_API']);

// The public names a header declares, each with the kind of declaration it is and the class
// or enumeration it belongs to (empty at namespace level).
export function publicNames(text) {
    const names = new Map();
    const scopes = [];
    const add = (name, kind) => {
        if (name && !keywords.has(name) && !/^m_|_$/.test(name) && !names.has(name))
            names.set(name, { kind, owner: scopes.findLast((scope) => scope.name)?.name ?? '' });
    };
    // The scopes open at this point: namespaces, classes (with the access in force), enums
    // and bodies (functions, initialisers), each with the depth it opened at.
    let depth = 0;
    let pending = null;  // a class or enum whose "{" is still to come
    for (const raw of declarations(text)) {
        const line = raw.trim();
        const define = /^#\s*define\s+(\w+)/.exec(line);
        if (define) {
            add(define[1], 'macro');
            continue;
        }
        if (!line || line.startsWith('#'))
            continue;
        const scope = scopes.at(-1);
        const atTop = !scope || scope.kind === 'namespace';
        const inPublicClass = scope?.kind === 'class' && scope.access === 'public';
        const access = /^(public|protected|private)\s*:/.exec(line);
        if (access && scope?.kind === 'class') {
            scope.access = access[1];
        } else if (scope?.kind === 'enum') {
            for (const [, name] of line.matchAll(/(?:^|,)\s*(\w+)\s*(?==|,|$|\})/g))
                add(name, 'enumerator');
        } else if (atTop || inPublicClass) {
            const type = /^(?:template\s*<[^>]*>\s*)?(class|struct)\s+(?:KY_VCL_API\s+)?(\w+)\b(?!\s*;)/.exec(line);
            const enumeration = /^enum\s+(?:class\s+)?(\w+)/.exec(line);
            const alias = /^using\s+(\w+)\s*=/.exec(line);
            if (type) {
                add(type[2], type[1]);
                pending = { kind: 'class', access: type[1] === 'struct' ? 'public' : 'private', name: type[2] };
            } else if (enumeration) {
                add(enumeration[1], 'enum');
                pending = { kind: 'enum', name: enumeration[1] };
                const inline = /\{(.*)\}/.exec(line);
                if (inline) {
                    scopes.push(pending);
                    for (const [, name] of inline[1].matchAll(/(?:^|,)\s*(\w+)/g))
                        add(name, 'enumerator');
                    scopes.pop();
                }
            } else if (alias) {
                add(alias[1], 'type');
            } else if (!/^(namespace|extern|friend|using|~|\}|\{|:|,|(class|struct)\s+\w+;|template\s*<[^>]*>\s*$)/.test(line)
                && !/^[^(]*\boperator\b/.test(line)) {
                // A function is named by the first word before "(", a field or a constant by
                // the last word before "{", "=" or ";" (past its type's "<...>"), a pointer to
                // a function by the word in "(*name)".
                let bare = line;  // without template arguments: std::function<void(int)> f;
                for (let shorter; (shorter = bare.replace(/<[^<>]*>/g, '')) !== bare;)
                    bare = shorter;
                const pointer = /\(\*\s*(\w+)\)\s*\(/.exec(bare);
                const call = pointer ? null : /^[^=({]*?(\w+)\s*\(/.exec(bare);
                const field = /^[^(=]*?(\w+)\s*(?:\{[^}]*\}\s*;|=(?!=)|;)/.exec(bare);
                const name = pointer?.[1] ?? call?.[1] ?? field?.[1];
                if (name && !(scope?.kind === 'class' && name === scope.name))
                    add(name, call ? 'function' : 'field');
            }
        }
        if (/^(namespace|extern)\b/.test(line))
            pending = { kind: 'namespace' };
        const opens = count(line, '{');
        const closes = count(line, '}');
        if (opens > closes) {
            scopes.push({ ...(pending ?? { kind: 'body' }), depth });
            pending = null;
        } else if (line.endsWith(';')) {
            pending = null;
        }
        depth += opens - closes;
        while (scopes.length && depth <= scopes.at(-1).depth)
            scopes.pop();
    }
    return names;
}

test('the reading of a header finds each kind of public name and skips what is not public', () => {
    const header = `#pragma once
// class Commented {};
#define KIVRA_THING(x) \\
    int notAName(x)
namespace kivra::hosting {
using TAlias = int;
inline constexpr TAlias kLimit = 4;
enum TKind { kOne, kTwo = 2, kThree };
enum class TLong {
    First,
    Second = 4,
};
class TWidget;
extern "C" {
using TExport = int (*)(const char* AText,
                        int ALength);
}
struct Table {
    int (*callback)(void* context) = nullptr;
    std::function<void(const std::string& line)> notice;
};
class TEmpty : public TWidget {};
KY_VCL_API void FreeCall(const std::string& text,
                         int more);
class KY_VCL_API TWidget : public TBase {
public:
    explicit TWidget(TComponent* AOwner);
    Published<std::map<int, int>> Rows{this};
    PublishedEvent<TNotifyEvent> OnPoke{this};
    std::string Title = "x";
    static constexpr int Height = 40;
    int Size() const { return static_cast<int>(m_items.size()); }
    TWidget& operator=(const TWidget& other);
    struct Part {
        int Inner = 0;
    };
protected:
    void Hidden();
private:
    int m_items;
    int alsoHidden() { return 1; }
};
template <class Form>
TForm* makeForm(const char* params)
{
    int local = 0;
    return nullptr;
}
}  // namespace kivra::hosting
`;
    const read = [...publicNames(header)].map(([name, { kind, owner }]) => `${kind} ${owner ? owner + '::' : ''}${name}`);
    assert.deepEqual(read, ['macro KIVRA_THING', 'type TAlias', 'field kLimit', 'enum TKind', 'enumerator TKind::kOne',
        'enumerator TKind::kTwo', 'enumerator TKind::kThree', 'enum TLong', 'enumerator TLong::First',
        'enumerator TLong::Second', 'type TExport', 'struct Table', 'field Table::callback', 'field Table::notice', 'class TEmpty', 'function FreeCall',
        'class TWidget', 'field TWidget::Rows', 'field TWidget::OnPoke', 'field TWidget::Title',
        'field TWidget::Height', 'function TWidget::Size', 'struct TWidget::Part', 'field Part::Inner',
        'function makeForm']);
});

test('the controls reference names every public name of the SDK\'s headers', () => {
    const reference = fs.readFileSync(process.env.KIVRA_CONTROLS_DOC, 'utf8');
    const words = new Set(reference.match(/\w+/g));
    const headers = process.env.KIVRA_SDK_HEADERS.split(',').filter(Boolean);
    assert.ok(headers.length > 0, 'no SDK headers given');
    const missing = [];
    const seen = new Set();
    for (const header of headers) {
        for (const [name, { kind, owner }] of publicNames(fs.readFileSync(header, 'utf8'))) {
            seen.add(name);
            // The members of a class that needs no line need none either.
            if (!words.has(name) && !exceptions.has(name) && !exceptions.has(owner))
                missing.push(`${path.basename(header)}: ${kind} ${owner ? owner + '::' : ''}${name}`);
        }
    }
    assert.deepEqual(missing, [], 'names the controls reference does not mention');
    const stale = [...exceptions.keys()].filter((name) => !seen.has(name));
    assert.deepEqual(stale, [], 'exceptions no header declares any more');
});
