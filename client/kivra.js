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
