@@ITEM
window.addEventListener('resize', function() {
    if (window.resizeFlag) {
        clearTimeout(window.resizeFlag);
    }
    window.resizeFlag = setTimeout(function() {
        axios.post('/kivra/post','{"m":"event","i":[!handle!],"c":"_screen","os":'+getOs()+',"canvasid":"'+getCanvasId()+'","fullurl":'+escape(JSON.stringify(window.location.href))+',"ua":'+escape(JSON.stringify(navigator.userAgent))+',"orientation":"'+window.orientation+'","clientwidth":'+document.documentElement.clientWidth+',"clientheight":'+document.documentElement.clientHeight+',"innerwidth":'+window.innerWidth+',"innerheight":'+window.innerHeight+',"availwidth":'+window.screen.availWidth+',"availheight":'+window.screen.availHeight+',"bodywidth":'+document.body.clientWidth+',"bodyheight":'+document.body.clientHeight+',"devicepixelratio":'+window.devicePixelRatio+',"width":'+screen.width+',"height":'+screen.height+'}',{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{me.procResp(resp.data);});
        window.resizeFlag = null;
    }, 100);
}, false);
@@END
