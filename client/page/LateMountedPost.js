axios.post('/kivra/post','{"m":"mounted","i":[!handle!]}',{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{me.procResp(resp.data);});
