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
