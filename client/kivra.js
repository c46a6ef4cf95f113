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
