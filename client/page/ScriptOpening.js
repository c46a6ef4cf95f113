<script>
@@ITEM
Vue.prototype.kysetcookie = function (c_name, value, expiredays) {
    if (expiredays > 0) {
        var exdate = new Date();
        exdate.setTime(exdate.getTime() + (Number(expiredays) + 8) * 3600 * 1000);
        document.cookie = c_name + "=" + escape(value) + ";expires=" + exdate.toGMTString();
    } else {
        document.cookie = c_name + "=" + escape(value) + ";";
    }
},
Vue.prototype.kysetcookiepro = function (c_name, value, expiredays, path, domain) {
    if (expiredays > 0) {
        var exdate = new Date();
        exdate.setTime(exdate.getTime() + (Number(expiredays) + 8) * 3600 * 1000);
        document.cookie = c_name + "=" + escape(value) + ";expires=" + exdate.toGMTString() + ";path=" + path + ";domain=" + domain;
    } else {
        document.cookie = c_name + "=" + escape(value) + ";" + ";path=" + path + ";domain=" + domain;
    }
},
Vue.prototype.kygetcookie = function (name) {
    var arr = document.cookie.match(new RegExp("(^| )" + name + "=([^;]*)(;|$)"));
    return arr ? unescape(arr[2]) : '';
},
Vue.prototype.procResp = function (data) {
    var m = data ? data.m : undefined;
    if (m == "update") {
        eval(String(data.o));
    } else if (m == "html" || m == "recreate") {
        if (m == "recreate") {
            var maxId = setInterval(function () {}, 10000);
            for (var id = 1; id <= maxId; id++) {
                clearInterval(id);
            }
        }
        document.body.innerHTML = "";
        document.write(String(data.o));
        document.close();
    } else if (m == "showform") {
        document.open();
        document.write(String(data.o));
    } else if (m == "wx_getuserprofile") {
        wx.getUserProfile({
            desc: "@@PROFILE_PROMPT@@",
            success: function () { console.log("ky_success"); },
            fail: function () { console.log("ky_false"); }
        });
    }
};
@@END
new Vue(
{
el: '#app',
/*[data_start]*/data: function () {
return {
image_preview_list:[],
