@@ITEM
let @@NAME@@hearttimer = window.setInterval(function() {
    axios.post('/kivra/post','{"m":"heart","i":[!handle!]}',{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{me.procResp(resp.data);}).catch(error =>{
        me.kynotify("Info", "@@DISCONNECT@@");
        clearInterval(@@NAME@@hearttimer);
    });
}, 300000);
@@END
