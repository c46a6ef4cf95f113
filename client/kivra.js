// Client helpers that every Kivra page loads from its resource base.

// The platform code the server hands on to the form: desktop 1, Android 2, phone 3,
// tablet 4, anything else 0, tested in that order.
function getOs() {
    var ua = navigator.userAgent;
    var isWindowsPhone = /(?:Windows Phone)/.test(ua);
    var isSymbian = /(?:SymbianOS)/.test(ua) || isWindowsPhone;
    var isAndroid = /(?:Android)/.test(ua);
    var isFireFox = /(?:Firefox)/.test(ua);
    var isTablet = /(?:iPad|PlayBook)/.test(ua) || (isAndroid && !/(?:Mobile)/.test(ua)) ||
        (isFireFox && /(?:Tablet)/.test(ua));
    var isPhone = /(?:iPhone)/.test(ua) && !isTablet;
    var isPc = !isPhone && !isAndroid && !isSymbian;
    if (isPc) {
        return 1;
    }
    if (isAndroid) {
        return 2;
    }
    if (isPhone) {
        return 3;
    }
    if (isTablet) {
        return 4;
    }
    return 0;
}

// A random id that stays with this browser, so that the server can tell one browser's
// pages from another's. Falls back to a fresh id per page where storage is refused.
function getCanvasId() {
    var key = "kivra.canvasid";
    var id = null;
    try {
        id = window.localStorage.getItem(key);
    } catch (e) {
        id = null;
    }
    if (!id) {
        var bytes = new Uint8Array(16);
        window.crypto.getRandomValues(bytes);
        id = Array.prototype.map.call(bytes, function (b) {
            return (b + 0x100).toString(16).substring(1);
        }).join("");
        try {
            window.localStorage.setItem(key, id);
        } catch (e) {
            // Private windows may refuse storage; the id then lives for this page only.
        }
    }
    return id;
}

// The page's messages to the server go one at a time, in order, each numbered for its
// instance ("q"), so that the server runs none twice: a message whose answer was lost is sent
// again with its number and answered again from what the server kept. While the server cannot
// be reached the user's events wait in order (timer ticks and heartbeats are not kept), a
// small notice says so, and the page tries again with growing pauses; when the server has not
// answered for the reconnect window, the page's disconnect text is shown and announced until
// an answer comes. When the server no longer knows the instance, the page loads its own
// address again and gives the new instance the values the user had entered, as the user's
// own changes, then the events that waited.
// The unload message is sent only when the page is really gone: not when it goes into the
// back-forward cache, nor when a link turns out to be a download.
(function () {
    if (typeof window === "undefined" || typeof axios === "undefined" || !axios.post || axios.kivraOrdered) {
        return;
    }
    var postUrl = "/kivra/post";
    var maxWaiting = 1000;
    var carryKey = "kivra.resume";
    var carryLife = 10 * 60 * 1000;
    var lossesKey = "kivra.losses";
    var lossWindow = 30 * 1000;
    var maxLosses = 3;
    var firstPause = 500;
    var longestPause = 4000;
    var send = axios.post.bind(axios);
    var chain = [];
    var busy = false;
    var offline = false;
    var pause = 0;
    var retryTimer = null;
    var refused = 0;
    var recreating = false;
    // Kept on the window: a page that writes a new document (an "html" or "recreate" answer)
    // runs this script again, and an instance it still talks to must see its numbers go on.
    var numbers = window.kivraNumbers || (window.kivraNumbers = {});
    var values = window.kivraValues || (window.kivraValues = []);
    var maxValues = 1000;
    var unload = null;
    // The user's events made while a page loaded again still waits to give its new instance
    // the values entered before: they follow those values.
    var resuming = false;
    var held = [];
    // What the page shows when the server has not answered for the reconnect window: the page
    // tells its text and window as it mounts (disconnectNotice).
    var disconnect = {vm: null, text: "", after: 30000};
    var disconnectTimer = null;
    var disconnectShown = null;

    // The fields the page's bodies carry, read from the text: some bodies are escaped as a
    // whole, some hold escaped pieces, so not every body is JSON.
    function fieldsOf(data) {
        var text = /^%7B/i.test(data) ? unescape(data) : data;
        function field(key) {
            var found = new RegExp('"' + key + '":("?)([^",}]*)\\1[,}]').exec(text);
            return found ? found[2] : null;
        }
        return {m: field("m"), i: field("i"), c: field("c"), e: field("e"), v: field("v")};
    }

    function numbered(f) {
        return f.m === "event" || f.m === "interaction" || f.m === "mounted" || f.m === "onmouseup" || f.m === "heart";
    }

    // What the user did: it waits while the server is away. Ticks, heartbeats, scrolls,
    // resizes, start-up reports and uploads do not.
    function byUser(f) {
        if (f.m === "interaction" || f.m === "wechat") {
            return true;
        }
        if (f.m !== "event" || (f.e === null && f.v === null)) {
            return false;
        }
        return f.c !== "_scroll" && f.c !== "_screen" && f.v !== "__start__" && f.v !== "__success__";
    }

    // A change that leaves a value in a control: a text, a check, a choice, a date, a cell.
    function valueChange(f) {
        if (f.m !== "event" || !f.c || f.c.charAt(0) === "_") {
            return false;
        }
        return f.e === "onchange" || f.e === "onsetedittext" || (f.e === "onclick" && (f.v === "true" || f.v === "false"));
    }

    // A heartbeat, a tick, a scroll or a resize the page cannot deliver is simply skipped.
    function skippable(f) {
        return f.m === "heart" || (f.m === "event" && ((f.e === null && f.v === null) || f.c === "_scroll" || f.c === "_screen"));
    }

    function withNumber(data, n) {
        if (/^%7B/i.test(data) && /%7D$/i.test(data)) {
            return data.slice(0, -3) + escape(',"q":' + n) + data.slice(-3);
        }
        if (data.charAt(data.length - 1) === "}") {
            return data.slice(0, -1) + ',"q":' + n + "}";
        }
        return data;
    }

    // The same body for another instance.
    function rehome(data, from, to) {
        var escaped = /^%7B/i.test(data);
        var text = escaped ? unescape(data) : data;
        text = text.replace(new RegExp('"i":("?)' + from + '\\1([,}])'), '"i":$1' + to + "$1$2");
        return escaped ? escape(text) : text;
    }

    function unreachable(error) {
        var status = error && error.response ? error.response.status : 0;
        return !status || status === 502 || status === 503 || status === 504;
    }

    function waitingByUser() {
        var count = 0;
        for (var k = 0; k < chain.length; k++) {
            if (chain[k].user) {
                count++;
            }
        }
        return count;
    }

    function notice(shown) {
        var box = document.getElementById("kivra-reconnecting");
        if (!shown) {
            if (box) {
                box.parentNode.removeChild(box);
            }
            return;
        }
        if (!box && document.body) {
            box = document.createElement("div");
            box.id = "kivra-reconnecting";
            box.setAttribute("role", "status");
            box.style.cssText = "position:fixed;left:50%;bottom:12px;transform:translateX(-50%);z-index:3000;" +
                "pointer-events:none;padding:6px 14px;border-radius:4px;background:rgba(48,49,51,0.85);color:#fff;" +
                "font:13px/18px sans-serif;white-space:nowrap;";
            document.body.appendChild(box);
        }
        if (box) {
            var waiting = waitingByUser();
            box.textContent = "Reconnecting…" + (waiting ? " " + waiting + (waiting === 1 ? " action waits" : " actions wait") : "") +
                (refused ? "; " + refused + " later " + (refused === 1 ? "action was" : "actions were") + " not kept" : "");
        }
    }

    // The window runs from the first message the server has yet to answer, across the tries
    // of a message sent again, so a server that refuses connections and one that takes them
    // and says nothing are told alike.
    function awaitAnswer() {
        if (!disconnectTimer) {
            disconnectTimer = setTimeout(showDisconnected, disconnect.after);
        }
    }

    function answered() {
        clearTimeout(disconnectTimer);
        disconnectTimer = null;
        if (disconnectShown && typeof disconnectShown.close === "function") {
            disconnectShown.close();
        }
        disconnectShown = null;
    }

    function showDisconnected() {
        disconnectTimer = null;
        var vm = disconnect.vm ? kivraPage(disconnect.vm) : null;
        if (!vm || disconnectShown || !disconnect.text) {
            return;
        }
        disconnectShown = typeof vm.kynotify === "function" ? vm.kynotify("Info", disconnect.text) || true : true;
        if (typeof kivraAnnounce === "function") {
            kivraAnnounce(disconnect.text, true);
        }
    }

    function skip(entry) {
        if (entry.skippable) {
            entry.resolve({data: {m: "ok"}, status: 200});
        } else {
            entry.reject(new Error("the server cannot be reached"));
        }
    }

    function goOffline() {
        offline = true;
        // What is not the user's and not yet sent is not kept.
        var kept = [chain[0]];
        for (var k = 1; k < chain.length; k++) {
            if (chain[k].user) {
                kept.push(chain[k]);
            } else {
                skip(chain[k]);
            }
        }
        chain = kept;
        pause = pause ? Math.min(pause * 2, longestPause) : firstPause;
        notice(true);
        clearTimeout(retryTimer);
        retryTimer = setTimeout(pump, pause);
    }

    function backOnline() {
        offline = false;
        pause = 0;
        refused = 0;
        clearTimeout(retryTimer);
        notice(false);
    }

    // The values the user gave, in the order given: a new instance takes them in that order,
    // so that a control on a tab the user opened gets its value after the tab is shown. A
    // change that follows one of the same control replaces it.
    function remember(entry) {
        if (!valueChange(entry.fields)) {
            return;
        }
        var key = entry.fields.i + "\n" + entry.fields.c.toLowerCase();
        var last = values[values.length - 1];
        if (last && last.key === key) {
            values.pop();
        }
        values.push({key: key, handle: entry.fields.i, data: entry.data});
        if (values.length > maxValues) {
            values.shift();
        }
    }

    function pageHandle() {
        var app = document.getElementById("app");
        return app && app.__vue__ ? String(app.__vue__.clientid) : null;
    }

    // The instance is gone: the page is loaded again for its own address, and what the user
    // entered and what waits goes with it to the new page, with the failure to show, if any.
    function lost(entry, failed) {
        recreating = true;
        var own = pageHandle() || entry.fields.i;
        var waiting = [];
        for (var k = 0; k < chain.length; k++) {
            if (chain[k].user && chain[k].fields.i === own) {
                waiting.push(chain[k].data);
            }
        }
        var entered = [];
        for (var j = 0; j < values.length; j++) {
            if (values[j].handle === own) {
                entered.push(values[j].data);
            }
        }
        // A page that keeps losing its instance (what it carries ends each new one) comes back
        // empty after a few tries instead of loading again and again.
        var losses = [];
        try {
            losses = JSON.parse(window.sessionStorage.getItem(lossesKey) || "[]");
        } catch (e) {
            losses = [];
        }
        var now = Date.now();
        losses = losses.filter(function (t) {
            return now - t < lossWindow;
        });
        losses.push(now);
        if (losses.length > maxLosses) {
            waiting = [];
            entered = [];
        }
        try {
            window.sessionStorage.setItem(lossesKey, JSON.stringify(losses));
        } catch (e) {
            // Without storage nothing is carried either.
        }
        var carry = {address: window.location.href, handle: own, values: entered, waiting: waiting, time: now, failed: failed};
        try {
            window.sessionStorage.setItem(carryKey, JSON.stringify(carry));
        } catch (e) {
            // Without storage the page still comes back, without what was typed.
        }
        notice(true);
        window.location.reload();
    }

    function pump() {
        if (busy || recreating || !chain.length) {
            return;
        }
        var entry = chain[0];
        busy = true;
        if (entry.numbered && entry.n === null) {
            numbers[entry.fields.i] = (numbers[entry.fields.i] || 0) + 1;
            entry.n = numbers[entry.fields.i];
        }
        var body = entry.n === null ? entry.data : withNumber(entry.data, entry.n);
        awaitAnswer();
        send(postUrl, body, entry.config).then(function (resp) {
            busy = false;
            answered();
            if (offline) {
                backOnline();
            }
            if (resp && resp.data && resp.data.m === "no form" && entry.n !== null) {
                // A message that itself ended the instance (or stopped the server) is not sent
                // to the new one; the page shows why once it is back.
                var failed = null;
                if (resp.data.ended === true) {
                    chain.shift();
                    failed = typeof resp.data.failed === "string" ? resp.data.failed : null;
                }
                lost(entry, failed);
                return;
            }
            chain.shift();
            remember(entry);
            entry.resolve(resp);
            pump();
        }, function (error) {
            busy = false;
            // A numbered message may have been handled: it is sent again with its number.
            if (unreachable(error) && (entry.n !== null || entry.user)) {
                goOffline();
                return;
            }
            if (!unreachable(error)) {
                answered();
            }
            chain.shift();
            entry.reject(error);
            pump();
        });
    }

    function enqueue(entry) {
        if (resuming && entry.user && !entry.carried) {
            held.push(entry);
            return;
        }
        if ((offline || recreating) && !entry.user) {
            skip(entry);
            return;
        }
        if (entry.user && waitingByUser() >= maxWaiting) {
            // Past the bound the newest action is dropped and the notice says so; what
            // waits keeps its order. Its promise never settles: nothing of it is applied.
            refused++;
            notice(true);
            return;
        }
        // A tick already waiting stands for the next one too.
        if (entry.skippable) {
            for (var k = 1; k < chain.length; k++) {
                if (chain[k].data === entry.data) {
                    entry.resolve({data: {m: "ok"}, status: 200});
                    return;
                }
            }
        }
        chain.push(entry);
        if (offline) {
            notice(true);
        }
        pump();
    }

    function ordered(data, config, carried) {
        var fields = fieldsOf(data);
        return new Promise(function (resolve, reject) {
            enqueue({
                data: data, config: config, fields: fields, n: null, carried: !!carried,
                numbered: fields.i !== null && numbered(fields), user: byUser(fields) || !!carried,
                skippable: skippable(fields), resolve: resolve, reject: reject
            });
        });
    }

    axios.post = function (url, data, config) {
        if (url !== postUrl || typeof data !== "string") {
            return send(url, data, config);
        }
        if (fieldsOf(data).m === "onbeforeunload") {
            unload = {data: data, config: config};
            return Promise.resolve({data: "", status: 200});
        }
        return ordered(data, config, false);
    };
    axios.kivraOrdered = true;

    window.addEventListener("pagehide", function (e) {
        if (!unload || e.persisted || recreating) {
            return;
        }
        var headers = {"Content-Type": "application/x-www-form-urlencoded"};
        var given = unload.config && unload.config.headers ? unload.config.headers : {};
        for (var name in given) {
            headers[name] = String(given[name]);
        }
        try {
            fetch(postUrl, {method: "POST", body: unload.data, headers: headers, keepalive: true});
        } catch (err) {
            // The page is going; nothing is left to tell.
        }
        unload = null;
    });
    // A page back from the back-forward cache, or still here after a download, lives on.
    window.addEventListener("pageshow", function () {
        unload = null;
    });
    window.addEventListener("online", function () {
        if (offline) {
            clearTimeout(retryTimer);
            pump();
        }
    });

    // A page loaded again after its instance was lost: once its own start-up messages are
    // answered, the new instance gets the values the user entered, then what waited.
    function resume(carry) {
        var own = pageHandle();
        if (own) {
            var vm = document.getElementById("app").__vue__;
            var apply = function (resp) {
                vm.procResp(resp.data);
            };
            var bodies = carry.values.concat(carry.waiting);
            for (var k = 0; k < bodies.length; k++) {
                ordered(rehome(bodies[k], carry.handle, own), {headers: {shuntflag: vm.shuntflag}}, true).then(apply);
            }
        }
        if (carry.failed && own) {
            showFailure(document.getElementById("app").__vue__, carry.failed);
        }
        resuming = false;
        var later = held;
        held = [];
        for (var j = 0; j < later.length; j++) {
            enqueue(later[j]);
        }
    }

    // As the server shows a handler that failed: an alert the user closes, said at once to
    // whoever cannot see it.
    function showFailure(vm, text) {
        if (typeof kivraAnnounce === "function") {
            kivraAnnounce(text, true);
        }
        if (vm && typeof vm.$alert === "function") {
            vm.$alert(text, "Error", {type: "error", confirmButtonText: "OK", showClose: false}).catch(function () {});
        }
    }

    function whenSettled(then) {
        var quiet = 0;
        var watch = setInterval(function () {
            quiet = !busy && !chain.length ? quiet + 1 : 0;
            if (quiet >= 3) {
                clearInterval(watch);
                then();
            }
        }, 50);
    }

    var carry = null;
    try {
        carry = JSON.parse(window.sessionStorage.getItem(carryKey) || "null");
        window.sessionStorage.removeItem(carryKey);
    } catch (e) {
        carry = null;
    }
    if (carry && carry.address === window.location.href && Date.now() - carry.time < carryLife) {
        resuming = true;
        window.addEventListener("load", function () {
            whenSettled(function () {
                resume(carry);
            });
        });
    }

    window.kivraRuntime = {
        waiting: waitingByUser,
        // The page's disconnect text and its reconnect window in milliseconds; vm shows it.
        disconnectNotice: function (vm, text, after) {
            disconnect.vm = vm;
            disconnect.text = String(text);
            disconnect.after = after > 0 ? after : 30000;
        },
        // True while a page loaded again after its instance was lost has yet to hand the new
        // instance what the user entered and what waited.
        resuming: function () {
            return resuming;
        },
        offline: function () {
            return offline;
        },
        lastNumber: function (handle) {
            return numbers[String(handle)] || 0;
        }
    };
})();

// The page's running Vue instance: a page rebuilt after an answer runs in a new one, which
// answers queued before the rebuild must reach instead of the one that asked.
function kivraPage(vm) {
    var app = document.getElementById("app");
    return (app && app.__vue__) || vm;
}

// Moves the page to another address; the page does not report its unload as a closing
// then, as the server asked for the move.
function kivraNavigate(vm, address) {
    window.location.href = address;
}

// Downloads what the server keeps under address as a file.
function kivraDownload(address) {
    var link = document.createElement("a");
    link.href = address;
    link.download = "";
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
}

function kivraSetCookie(name, value, days) {
    var cookie = name + "=" + encodeURIComponent(value) + ";path=/;SameSite=Lax";
    if (days > 0) {
        cookie += ";max-age=" + Math.round(days * 86400);
    }
    document.cookie = cookie;
}

// An event of component o.name posted to form o.handle, its answer applied to the page.
function kivraPost(vm, o, event, value) {
    var page = kivraPage(vm);
    var msg = {m: "event", i: o.handle, c: o.name, v: escape(value), e: event};
    axios.post("/kivra/post", escape(JSON.stringify(msg)), {headers: {shuntflag: page.shuntflag}}).then(function (resp) {
        kivraPage(vm).procResp(resp.data);
    });
}

// Opens the browser's file chooser and uploads the file picked into the page's upload folder,
// then tells the open dialog o.name: "uploaded", or "refused" with "size:name" for a file
// over o.max bytes (not sent). Files over 256 KB show their progress in the page.
function kivraUpload(vm, o) {
    var input = document.createElement("input");
    input.type = "file";
    if (o.accept) {
        input.accept = o.accept;
    }
    input.style.display = "none";
    document.body.appendChild(input);
    input.addEventListener("change", function () {
        var file = input.files[0];
        input.remove();
        if (!file) {
            return;
        }
        if (o.max > 0 && file.size > o.max) {
            kivraPost(vm, o, "refused", file.size + ":" + file.name);
            return;
        }
        var page = kivraPage(vm);
        var body = new FormData();
        body.append("file", file);
        var config = {headers: {"Content-Type": "multipart/form-data", clientid: String(o.page), destdir: "",
            shuntflag: page.shuntflag}};
        var large = file.size > 262144;
        if (large) {
            page.kyloading__cap = "0 %";
            page.kyloading = true;
            config.onUploadProgress = function (e) {
                if (e.total) {
                    page.kyloading__cap = Math.round(e.loaded * 100 / e.total) + " %";
                }
            };
        }
        axios.post("/upload", body, config).then(function () {
            page.kyloading = false;
            kivraPost(vm, o, "uploaded", file.name);
        }).catch(function () {
            page.kyloading = false;
            kivraPost(vm, o, "refused", "-1:" + file.name);
        });
    });
    input.click();
}

// Frees the dialogs of a page's Vue instance that a rebuilt page replaces, so that the cover
// each shown dialog lays over the page goes with it.
function kivraCloseDialogs(vm) {
    (vm.$children || []).slice().forEach(function (child) {
        if (child.$options.name === "ElDialog") {
            child.$destroy();
        } else {
            kivraCloseDialogs(child);
        }
    });
}

// The page's level-one heading names the form, as its title does: the server changes the
// title when the form's caption changes, and the heading follows it.
document.addEventListener("DOMContentLoaded", function () {
    var heading = document.getElementById("kivra__heading");
    var title = document.querySelector("title");
    if (!heading || !title || !window.MutationObserver) {
        return;
    }
    new MutationObserver(function () {
        heading.textContent = document.title;
    }).observe(title, { childList: true, characterData: true, subtree: true });
});

// Element-UI leaves a few inner parts of its controls unnamed or half described for screen
// readers: the spin buttons of a number input carry no name, and a radio's checked state is
// dropped while it is off. Each part is mended when it appears and when it changes.
var kivraAriaTexts = {
    en: { increase: "Increase", decrease: "Decrease" },
    "zh-CN": { increase: "增加", decrease: "减少" }
};

function kivraMendAria(root) {
    var texts = kivraAriaTexts[document.documentElement.lang] || kivraAriaTexts.en;
    root.querySelectorAll(".el-input-number__increase:not([aria-label])").forEach(function (el) {
        el.setAttribute("aria-label", texts.increase);
    });
    root.querySelectorAll(".el-input-number__decrease:not([aria-label])").forEach(function (el) {
        el.setAttribute("aria-label", texts.decrease);
    });
    // An unbounded spin edit has no range to tell.
    root.querySelectorAll("[role=spinbutton][aria-valuemax=Infinity],[role=spinbutton][aria-valuemin='-Infinity']").forEach(function (el) {
        if (el.getAttribute("aria-valuemax") === "Infinity") {
            el.removeAttribute("aria-valuemax");
        }
        if (el.getAttribute("aria-valuemin") === "-Infinity") {
            el.removeAttribute("aria-valuemin");
        }
    });
    root.querySelectorAll(".kygrid[data-kivra-col]").forEach(kivraMarkCell);
    // A tab sheet's accelerator belongs to its tab, where the focus is.
    root.querySelectorAll(".el-tab-pane[id^='pane-'] > [aria-keyshortcuts]").forEach(function (sheet) {
        var tab = kivraTabOf(sheet.parentNode);
        if (tab && tab.getAttribute("aria-keyshortcuts") !== sheet.getAttribute("aria-keyshortcuts")) {
            tab.setAttribute("aria-keyshortcuts", sheet.getAttribute("aria-keyshortcuts"));
        }
    });
    root.querySelectorAll(".el-radio[role=radio]").forEach(function (el) {
        var checked = el.classList.contains("is-checked") ? "true" : "false";
        if (el.getAttribute("aria-checked") !== checked) {
            el.setAttribute("aria-checked", checked);
        }
    });
}

document.addEventListener("DOMContentLoaded", function () {
    var app = document.getElementById("app");
    if (!app || !window.MutationObserver) {
        return;
    }
    kivraMendAria(app);
    new MutationObserver(function () {
        kivraMendAria(app);
    }).observe(app, { childList: true, subtree: true, attributes: true, attributeFilter: ["class"] });
});

// Two live regions, made with the page so that screen readers already watch them when text
// arrives: a polite one for the status changes an app announces, an assertive one for errors.
// The same text twice is read twice: the region is emptied first.
function kivraLiveRegion(urgent) {
    var id = urgent ? "kivra__alert" : "kivra__status";
    var region = document.getElementById(id);
    if (!region && document.body) {
        region = document.createElement("div");
        region.id = id;
        region.className = "kivra-sr-only";
        region.setAttribute("role", urgent ? "alert" : "status");
        region.setAttribute("aria-live", urgent ? "assertive" : "polite");
        region.setAttribute("aria-atomic", "true");
        region.style.cssText = "position:absolute;width:1px;height:1px;margin:-1px;overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap;";
        document.body.appendChild(region);
    }
    return region;
}

function kivraAnnounce(text, urgent) {
    var region = kivraLiveRegion(!!urgent);
    if (!region) {
        return;
    }
    region.textContent = "";
    setTimeout(function () {
        region.textContent = String(text);
    }, 50);
}

document.addEventListener("DOMContentLoaded", function () {
    kivraLiveRegion(false);
    kivraLiveRegion(true);
});

// A form's dialog (a modal form, the input box) takes the focus when it opens, keeps Tab and
// Shift+Tab inside while it is open and gives the focus back to where it was when it closes.
// The page's message boxes do this themselves. The control the focus goes back to is found
// again by its id when the page was built anew in between.
var kivraFocusables = "a[href],button:not([disabled]),input:not([disabled]):not([type=hidden]),select:not([disabled])," +
    "textarea:not([disabled]),[tabindex]:not([tabindex='-1'])";

function kivraTabbable(root) {
    return Array.prototype.filter.call(root.querySelectorAll(kivraFocusables), function (el) {
        return el.offsetParent !== null && el.tabIndex >= 0 && !el.closest("[aria-hidden=true]");
    });
}

(function () {
    if (typeof document === "undefined" || !window.MutationObserver) {
        return;
    }
    var open = [];
    var lastOutside = null;
    var lastOutsideId = "";

    function shownDialogs() {
        return Array.prototype.filter.call(document.querySelectorAll(".el-dialog__wrapper"), function (w) {
            return w.style.display !== "none" && w.isConnected && getComputedStyle(w).display !== "none";
        });
    }

    function top() {
        return open.length ? open[open.length - 1] : null;
    }

    // A message box keeps its own focus; a drop-down or a calendar that a dialog's control
    // opened lies outside the dialog but belongs to it.
    function ownFocus(el) {
        return !!(el && el.closest && el.closest(".el-message-box__wrapper,.el-popper,.el-picker-panel,.el-select-dropdown"));
    }

    // The dialog draws its body a moment after it is shown: the focus waits a few frames
    // for the body's first control before it settles on the close box or the dialog itself.
    function enter(entry, tries) {
        var body = entry.wrapper.querySelector(".el-dialog__body");
        var first = body ? kivraTabbable(body)[0] : null;
        if (!first && (tries || 0) < 10) {
            requestAnimationFrame(function () {
                if (top() === entry) {
                    enter(entry, (tries || 0) + 1);
                }
            });
            return;
        }
        first = first || kivraTabbable(entry.wrapper)[0];
        if (first) {
            first.focus();
        } else {
            var box = entry.wrapper.querySelector(".el-dialog") || entry.wrapper;
            box.setAttribute("tabindex", "-1");
            box.focus();
        }
    }

    function giveBack(entry) {
        var target = entry.back && entry.back.isConnected ? entry.back : (entry.backId ? document.getElementById(entry.backId) : null);
        if (target && target.focus) {
            target.focus();
        }
    }

    // The input of an input box is named by the box's prompt.
    function namePrompts() {
        var inputs = document.querySelectorAll(".el-message-box__input input:not([aria-labelledby])");
        for (var k = 0; k < inputs.length; k++) {
            var prompt = inputs[k].closest(".el-message-box").querySelector(".el-message-box__message");
            if (prompt) {
                prompt.id = prompt.id || "kivra__prompt" + k;
                inputs[k].setAttribute("aria-labelledby", prompt.id);
            }
        }
    }

    function update() {
        namePrompts();
        var shown = shownDialogs();
        var k;
        for (k = open.length - 1; k >= 0; k--) {
            if (shown.indexOf(open[k].wrapper) < 0) {
                var gone = open.splice(k, 1)[0];
                var active = document.activeElement;
                if (!active || active === document.body || !active.isConnected || gone.wrapper.contains(active)) {
                    giveBack(gone);
                }
            }
        }
        for (k = 0; k < shown.length; k++) {
            var known = open.some(function (entry) {
                return entry.wrapper === shown[k];
            });
            if (!known) {
                var entry = {wrapper: shown[k], back: lastOutside, backId: lastOutsideId};
                open.push(entry);
                enter(entry);
            }
        }
    }

    document.addEventListener("focusin", function (e) {
        var entry = top();
        var target = e.target;
        if (ownFocus(target)) {
            return;
        }
        if (entry && !entry.wrapper.contains(target)) {
            // A click or a script took the focus out of the open dialog: it goes back in.
            enter(entry);
            return;
        }
        if (!entry && target !== document.body) {
            lastOutside = target;
            var named = target.closest ? target.closest("[id]") : null;
            lastOutsideId = named ? named.id : "";
        }
    });

    document.addEventListener("keydown", function (e) {
        var entry = top();
        if (!entry || e.key !== "Tab" || ownFocus(e.target)) {
            return;
        }
        var stops = kivraTabbable(entry.wrapper);
        if (!stops.length) {
            e.preventDefault();
            return;
        }
        var at = stops.indexOf(document.activeElement);
        if (e.shiftKey && at <= 0) {
            e.preventDefault();
            stops[stops.length - 1].focus();
        } else if (!e.shiftKey && (at < 0 || at === stops.length - 1)) {
            e.preventDefault();
            stops[0].focus();
        }
    }, true);

    document.addEventListener("DOMContentLoaded", function () {
        update();
        new MutationObserver(update).observe(document.body, {
            childList: true, subtree: true, attributes: true, attributeFilter: ["style"]
        });
    });
})();

// The keys of a focused list box: the arrows, Home and End move the selection (choose(i)
// posts it), Enter double-clicks the selected line when the app handles that (open).
function kivraListKey(e, count, index, choose, open) {
    var next = index;
    switch (e.key) {
    case "ArrowDown": next = Math.min(index + 1, count - 1); break;
    case "ArrowUp": next = index < 0 ? 0 : Math.max(index - 1, 0); break;
    case "Home": next = 0; break;
    case "End": next = count - 1; break;
    case "Enter":
        if (open && index >= 0) {
            e.preventDefault();
            open();
        }
        return;
    default: return;
    }
    e.preventDefault();
    if (next !== index && next >= 0) {
        choose(next);
        var line = document.getElementById(e.currentTarget.id + "__opt" + next);
        if (line) {
            line.scrollIntoView({block: "nearest"});
        }
    }
}

// The keys of a focused grid: the arrows, Home, End, Page Up and Page Down move the selected
// cell (select([row, column]) posts it as a click would), Space selects the cell again,
// Enter double-clicks it when the app handles that (open). The column lives in the page; the
// row is the grid's selected row.
function kivraGridKey(e, rows, cols, shownRow, select, open) {
    var grid = e.currentTarget;
    if (e.target !== grid || !rows || !cols) {
        return;
    }
    var col = Math.min(Number(grid.getAttribute("data-kivra-col") || 0), cols - 1);
    // Keys pressed faster than the server answers go on from the row they asked for last.
    var row = shownRow;
    if (grid.getAttribute("data-kivra-shown") === String(shownRow) && grid.hasAttribute("data-kivra-row")) {
        row = Number(grid.getAttribute("data-kivra-row"));
    }
    var r = row < 0 ? -1 : row;
    var c = col;
    switch (e.key) {
    case "ArrowDown": r = Math.min(r + 1, rows - 1); break;
    case "ArrowUp": r = Math.max(r - 1, 0); break;
    case "ArrowLeft": c = Math.max(c - 1, 0); r = Math.max(r, 0); break;
    case "ArrowRight": c = Math.min(c + 1, cols - 1); r = Math.max(r, 0); break;
    case "Home": c = 0; r = e.ctrlKey ? 0 : Math.max(r, 0); break;
    case "End": c = cols - 1; r = e.ctrlKey ? rows - 1 : Math.max(r, 0); break;
    case "PageDown": r = Math.min(r + 10, rows - 1); break;
    case "PageUp": r = Math.max(r - 10, 0); break;
    case " ":
        e.preventDefault();
        select([Math.max(r, 0), c]);
        return;
    case "Enter":
        if (open && r >= 0) {
            e.preventDefault();
            open([r, c]);
        }
        return;
    default: return;
    }
    e.preventDefault();
    grid.setAttribute("data-kivra-col", String(c));
    if (r !== row || c !== col) {
        grid.setAttribute("data-kivra-shown", String(shownRow));
        grid.setAttribute("data-kivra-row", String(r));
        select([r, c]);
    }
    kivraMarkCell(grid);
}

// The selected cell of a grid that keys moved is outlined, scrolled into view and, while the
// grid has the focus, read out.
function kivraMarkCell(grid) {
    var col = grid.getAttribute("data-kivra-col");
    if (col === null) {
        return;
    }
    var cell = grid.querySelector(".el-table__body tr.current-row > td:nth-child(" + (Number(col) + 1) + ")");
    var marked = grid.querySelectorAll("[data-kivra-cell]");
    for (var k = 0; k < marked.length; k++) {
        if (marked[k] !== cell) {
            marked[k].removeAttribute("data-kivra-cell");
            marked[k].style.outline = "";
            marked[k].style.outlineOffset = "";
        }
    }
    if (!cell || cell.hasAttribute("data-kivra-cell")) {
        return;
    }
    cell.setAttribute("data-kivra-cell", "");
    cell.style.outline = "2px solid #409eff";
    cell.style.outlineOffset = "-2px";
    cell.scrollIntoView({block: "nearest", inline: "nearest"});
    if (document.activeElement === grid) {
        kivraAnnounce(cell.textContent);
    }
}

// Accelerators: a control whose caption marks a letter ("&Save") carries aria-keyshortcuts
// "Alt+S"; Alt with the letter presses it as a desktop does: a button or a check box is
// clicked, a radio group's chosen item, a tab sheet's tab and a label's FocusControl take the
// focus. The letter is underlined without touching the text Vue keeps.
// The tab of a tab pane, looked for in its own tabs: two page controls number theirs alike.
function kivraTabOf(pane) {
    var tabs = pane.closest(".el-tabs");
    return tabs ? tabs.querySelector("[id='" + pane.id.replace(/^pane-/, "tab-") + "']") : null;
}

function kivraAccelTarget(el) {
    var pane = el.closest(".el-tab-pane");
    if (pane && el.parentNode === pane && pane.id) {
        return {press: kivraTabOf(pane)};
    }
    var target = el.getAttribute("data-kivra-for");
    if (target) {
        var control = document.getElementById(target);
        return {focus: control && (control.matches(kivraFocusables) ? control : kivraTabbable(control)[0] || control)};
    }
    if (el.matches("fieldset")) {
        return {focus: el.querySelector("[role=radio][tabindex='0']") || kivraTabbable(el)[0]};
    }
    return {press: el.matches(".el-checkbox,.el-radio") ? el.querySelector("input") || el : el};
}

document.addEventListener("keydown", function (e) {
    // The key's place, not its character: Alt changes the character on some keyboards.
    var key = /^(Key|Digit)[A-Z0-9]$/.test(e.code || "") ? e.code.slice(-1) : (e.key && e.key.length === 1 ? e.key.toUpperCase() : "");
    if (!e.altKey || e.ctrlKey || e.metaKey || !key) {
        return;
    }
    var keys = "Alt+" + key;
    if (document.querySelector(".el-message-box__wrapper:not([style*='display: none'])")) {
        return;
    }
    // While a dialog form is open only its own controls answer.
    var dialogs = Array.prototype.filter.call(document.querySelectorAll(".el-dialog__wrapper"), function (w) {
        return w.style.display !== "none";
    });
    var scope = dialogs.length ? dialogs[dialogs.length - 1] : document;
    var all = scope.querySelectorAll("[aria-keyshortcuts]");
    for (var k = 0; k < all.length; k++) {
        var el = all[k];
        var pane = el.closest(".el-tab-pane");
        var shown = el.offsetParent !== null || (pane && el.parentNode === pane);
        if (el.getAttribute("aria-keyshortcuts") !== keys || !shown || el.closest(".is-disabled,[disabled]")) {
            continue;
        }
        var target = kivraAccelTarget(el);
        e.preventDefault();
        if (target.press) {
            target.press.focus();
            target.press.click();
        } else if (target.focus) {
            target.focus.focus();
        }
        return;
    }
});

// The text node and place of an accelerator's letter in el: the letter of the shown caption
// that matches, the first one or the one data-kivra-accel counts past, looked for in the
// element's own text.
function kivraAccelRange(el, letter) {
    var skip = Number(el.getAttribute("data-kivra-accel")) || 0;
    var host = el;
    var pane = el.closest(".el-tab-pane");
    if (pane && el.parentNode === pane && pane.id) {
        host = kivraTabOf(pane) || el;
    } else if (el.matches("fieldset")) {
        host = el.querySelector("legend") || el;
    } else if (el.matches(".el-checkbox,.el-radio")) {
        host = el.querySelector(".el-checkbox__label,.el-radio__label") || el;
    }
    var walker = document.createTreeWalker(host, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        var text = node.data.toUpperCase();
        var at = text.indexOf(letter);
        while (at >= 0 && skip > 0) {
            at = text.indexOf(letter, at + 1);
            --skip;
        }
        if (at >= 0) {
            var range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + 1);
            return range;
        }
    }
    return null;
}

function kivraUnderlineAccelerators() {
    if (typeof CSS === "undefined" || !CSS.highlights || typeof Highlight === "undefined") {
        return;
    }
    var ranges = [];
    var all = document.querySelectorAll("[aria-keyshortcuts^='Alt+']");
    for (var k = 0; k < all.length; k++) {
        var range = kivraAccelRange(all[k], all[k].getAttribute("aria-keyshortcuts").slice(4));
        if (range) {
            ranges.push(range);
        }
    }
    var highlight = new Highlight();
    ranges.forEach(function (range) {
        highlight.add(range);
    });
    CSS.highlights.set("kivra-accelerator", highlight);
}

document.addEventListener("DOMContentLoaded", function () {
    var app = document.getElementById("app");
    if (!app || !window.MutationObserver || !app.querySelector("[aria-keyshortcuts]")) {
        return;
    }
    var style = document.createElement("style");
    style.textContent = "::highlight(kivra-accelerator){text-decoration:underline;}";
    document.head.appendChild(style);
    var pending = false;
    var again = function () {
        if (!pending) {
            pending = true;
            requestAnimationFrame(function () {
                pending = false;
                kivraUnderlineAccelerators();
            });
        }
    };
    again();
    new MutationObserver(again).observe(document.body, {childList: true, subtree: true, characterData: true});
});

// The keys of a tree (role "tree", rows "treeitem" with aria-level, as the tree view plug-in
// writes them): up and down move the focus between the rows shown, Home and End to the first
// and last; right opens a closed row or goes to its first child, left closes an open row or
// goes to its parent; Space and Enter select the row. Opening, closing and selecting are the
// rows' own clicks, which post to the server; moving the focus stays in the page.
function kivraTreeKey(event) {
    var row = event.target.closest && event.target.closest("[role=treeitem]");
    var tree = event.currentTarget;
    if (!row || !tree) {
        return;
    }
    var rows = Array.prototype.slice.call(tree.querySelectorAll("[role=treeitem]"));
    var at = rows.indexOf(row);
    var level = Number(row.getAttribute("aria-level"));
    var expanded = row.getAttribute("aria-expanded");
    var target = null;
    switch (event.key) {
    case "ArrowDown":
        target = rows[at + 1];
        break;
    case "ArrowUp":
        target = rows[at - 1];
        break;
    case "Home":
        target = rows[0];
        break;
    case "End":
        target = rows[rows.length - 1];
        break;
    case "ArrowRight":
        if (expanded === "false") {
            row.querySelector(".el-tree-node__expand-icon").click();
        } else if (expanded === "true" && rows[at + 1] && Number(rows[at + 1].getAttribute("aria-level")) > level) {
            target = rows[at + 1];
        }
        break;
    case "ArrowLeft":
        if (expanded === "true") {
            row.querySelector(".el-tree-node__expand-icon").click();
        } else {
            for (var i = at - 1; i >= 0; i--) {
                if (Number(rows[i].getAttribute("aria-level")) < level) {
                    target = rows[i];
                    break;
                }
            }
        }
        break;
    case " ":
    case "Enter":
        row.click();
        break;
    default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (target) {
        // The row focused last is the tree's tab stop (its "foc" item), as the rows' clicks make it.
        var vm = kivraPage(null);
        var item = tree.id + "__foc";
        if (vm && item in vm) {
            vm[item] = Number(target.getAttribute("data-key"));
        }
        target.focus();
    }
}

// Up and down arrows move the focus between the check boxes of a check list (role "group").
function kivraCheckListKey(event) {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") {
        return;
    }
    var boxes = Array.prototype.slice.call(event.currentTarget.querySelectorAll("input[type=checkbox]:not(:disabled)"));
    var at = boxes.indexOf(event.target);
    var target = boxes[at + (event.key === "ArrowDown" ? 1 : -1)];
    event.preventDefault();
    if (target) {
        target.focus();
    }
}

// The text of a masked edit as the user types it (see kytmaskedit): each character typed goes
// into the next slot of its kind, characters of no slot's kind are dropped, letters are cased
// as the slot asks, and a literal comes by itself before the next slot's character. m.k holds
// a kind per position ("*" for a literal), m.u the letter case, m.p the empty mask, whose blank
// character a slot may keep.
function kivraMaskFormat(value, m) {
    var kinds = Array.from(m.k), cases = Array.from(m.u), shown = Array.from(m.p);
    var typed = Array.from(value == null ? "" : String(value));
    var fits = function (kind, ch) {
        var digit = ch >= "0" && ch <= "9";
        var letter = ch.toLowerCase() !== ch.toUpperCase();
        switch (kind.toUpperCase()) {
        case "0": case "9": return digit;
        case "L": return letter;
        case "A": return digit || letter;
        default: return ch >= " ";
        }
    };
    var out = "", waiting = "", at = 0;
    for (var i = 0; i < kinds.length; i++) {
        if (kinds[i] === "*") {
            waiting += shown[i];
            if (at < typed.length && typed[at] === shown[i]) {
                at++;
            }
            continue;
        }
        var got = null;
        while (at < typed.length && got === null) {
            var ch = typed[at++];
            if (ch === shown[i]) {
                got = ch;
            } else if (fits(kinds[i], ch)) {
                got = cases[i] === ">" ? ch.toUpperCase() : cases[i] === "<" ? ch.toLowerCase() : ch;
            }
        }
        if (got === null) {
            break;
        }
        out += waiting + got;
        waiting = "";
    }
    return out;
}

// Popup menus (see kytpopupmenu): the list of a menu waits hidden in the page and opens at the
// pointer on a right click on a control that names it, or below the control for the context-menu
// key and Shift+F10. Arrows move among its items, Enter and Space choose one, Esc and Tab close
// it and give the focus back; a click anywhere closes it, after an item's own click.
var kivraPopup = { menu: null, from: null };

function kivraPopupItems(menu) {
    return Array.prototype.filter.call(menu.querySelectorAll("li[tabindex]"), function (li) {
        return li.style.display !== "none" && !li.classList.contains("is-disabled");
    });
}

function kivraPopupClose(refocus) {
    var menu = kivraPopup.menu, from = kivraPopup.from;
    kivraPopup.menu = null;
    kivraPopup.from = null;
    if (!menu) {
        return;
    }
    menu.style.display = "none";
    if (refocus && from && from.focus) {
        from.focus();
    }
}

// The menu of the control at target or around it, with the element that names it.
function kivraPopupFor(target) {
    for (var el = target; el && el.nodeType === 1; el = el.parentElement) {
        if (el.id && !/[\s"\\]/.test(el.id)) {
            var menu = document.querySelector('ul.kypopup[data-kyfor~="' + el.id + '"]');
            if (menu) {
                return { menu: menu, control: el };
            }
        }
    }
    return null;
}

function kivraPopupOpen(found, x, y, from) {
    kivraPopupClose(false);
    var menu = found.menu;
    menu.style.left = "0px";
    menu.style.top = "0px";
    menu.style.display = "block";
    // A menu whose items are all hidden does not open, as on the desktop.
    var shown = Array.prototype.some.call(menu.querySelectorAll("li[tabindex]"), function (li) {
        return li.style.display !== "none";
    });
    if (!shown) {
        menu.style.display = "none";
        return false;
    }
    // Kept inside the window.
    var width = menu.offsetWidth, height = menu.offsetHeight;
    menu.style.left = Math.max(0, Math.min(x, window.innerWidth - width)) + "px";
    menu.style.top = Math.max(0, Math.min(y, window.innerHeight - height)) + "px";
    kivraPopup.menu = menu;
    kivraPopup.from = from;
    var items = kivraPopupItems(menu);
    (items[0] || menu).focus();
    return true;
}

document.addEventListener("contextmenu", function (e) {
    var found = kivraPopupFor(e.target);
    if (!found) {
        return;
    }
    e.preventDefault();
    kivraPopupOpen(found, e.clientX, e.clientY, document.activeElement);
});

document.addEventListener("keydown", function (e) {
    var menu = kivraPopup.menu;
    if (menu) {
        var items = kivraPopupItems(menu);
        var at = items.indexOf(document.activeElement);
        if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            var step = e.key === "ArrowDown" ? 1 : -1;
            var next = items[(at + step + items.length) % items.length] || items[0];
            if (next) {
                next.focus();
            }
        } else if (e.key === "Home" || e.key === "End") {
            if (items.length) {
                items[e.key === "Home" ? 0 : items.length - 1].focus();
            }
        } else if (e.key === "Enter" || e.key === " ") {
            if (at >= 0) {
                items[at].click();
            }
        } else if (e.key === "Escape" || e.key === "Tab") {
            kivraPopupClose(true);
        } else {
            return;
        }
        e.preventDefault();
        e.stopPropagation();
        return;
    }
    if (e.key !== "ContextMenu" && !(e.shiftKey && e.key === "F10")) {
        return;
    }
    var found = kivraPopupFor(e.target);
    if (!found) {
        return;
    }
    // The browser would send a context-menu event of its own: this key opens the menu here.
    e.preventDefault();
    var box = found.control.getBoundingClientRect();
    kivraPopupOpen(found, box.left, box.bottom, document.activeElement);
}, true);

// Any click closes an open menu, once the click has reached its target: an item's own click
// runs first (and stops the click's way up, hence the capture here).
document.addEventListener("click", function (e) {
    var menu = kivraPopup.menu;
    if (menu) {
        setTimeout(function () {
            if (kivraPopup.menu === menu) {
                kivraPopupClose(menu.contains(e.target));
            }
        }, 0);
    }
}, true);
document.addEventListener("mousedown", function (e) {
    if (kivraPopup.menu && !kivraPopup.menu.contains(e.target)) {
        kivraPopupClose(false);
    }
}, true);
window.addEventListener("resize", function () { kivraPopupClose(false); });
