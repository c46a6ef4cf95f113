@@ITEM
axios.post('/kivra/post','{"m":"onmouseup","i":[!handle!],"os":'+getOs()+',"canvasid":"'+getCanvasId()+'","fullurl":'+escape(JSON.stringify(window.location.href))+',"ua":'+escape(JSON.stringify(navigator.userAgent))+',"clientwidth":'+document.documentElement.clientWidth+',"clientheight":'+document.documentElement.clientHeight+',"bodywidth":'+document.body.clientWidth+',"bodyheight":'+document.body.clientHeight+',"innerwidth":'+window.innerWidth+',"innerheight":'+window.innerHeight+',"screenwidth":'+window.screen.width+',"screenheight":'+window.screen.height+',"availwidth":'+window.screen.availWidth+',"availheight":'+window.screen.availHeight+',"devicepixelratio":'+window.devicePixelRatio+',"orientation":"'+window.orientation+'"}',{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{
    if (resp.data.m == "update") {
        if (String(resp.data.o).indexOf('$mount("#app")') >= 0) {
            me.procResp(resp.data);
            me = document.getElementById("app").__vue__;
        } else {
            eval(String(resp.data.o).replace(/this\./gm, "me."));
        }
        setTimeout(function () {
            document.getElementById("_loading").style.display = "none";@@LATE_MOUNTED@@
        }, 0);
    } else if (resp.data.m == "recreate") {
        document.write(resp.data.o);
    } else {
        console.log("resp.data error!");
    }
}).catch(error =>{
    console.log("!!! onmouseup error");
    document.getElementById("_loading").style.display = "none";
});
@@END
