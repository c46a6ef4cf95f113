@@ITEM
clearInterval(window.@@NAME@@hearttimer);
window.@@NAME@@hearttimer = window.setInterval(function() {
    axios.post('/kivra/post','{"m":"heart","i":[!handle!]}',{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{me.procResp(resp.data);}).catch(error =>{
        me.kynotify("Info", "@@DISCONNECT@@");
        clearInterval(window.@@NAME@@hearttimer);
    });
}, 300000);
@@END
