if (window.@@STOP@@__tmr != null) {clearInterval(@@STOP@@__tmr);@@STOP@@__tmr=null;};
@@ITEM
@@START@@__tmr = window.setInterval(function() {
    axios.post('/kivra/post','{"m":"event","i":@@HANDLE@@,"c":"@@TIMER@@"}',{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{me.procResp(resp.data);});
}, @@INTERVAL@@);
@@END
